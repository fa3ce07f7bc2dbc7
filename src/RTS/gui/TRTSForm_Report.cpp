// The show/refresh button: read the report, mark, and the closing steps.
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include "RTS/gui/ControlText.h"
#include "RTS/ReportReader.h"
#include "Utils/Messages.h"
#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TRTSForm_p.h"
#include "RTS/gui/TradeTableModel.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Text1251.h"
#include "Utils/gui/FilenameEdit.h"
#include "Utils/gui/RussianDates.h"

namespace {

// The grid shows the trades as the table holds them: its rows, the column
// widths as given (undoing the operator's resizing), the first trade the
// current row, as in a freshly filled grid.
void ShowTrades(TRTSForm& form) {
  form.TradeModel()->Reload();
  ResetTradeGridWidths(form.MMVBGrid);
  QAbstractItemModel* m = form.MMVBGrid->model();
  if (form.TradeRows().RowCount() > 0) form.MMVBGrid->setCurrentIndex(m->index(0, 0));
}

// Put in front of the installed presenter for one run of the show button:
// before the run's first message the grid shows the trades read, so that
// they stand painted behind the message rather than after its "OK".  A run
// that read nothing (the file missing) leaves the grid's rows as they were.
class TradesShownFirst : public rts::MessagePresenter {
 public:
  explicit TradesShownFirst(TRTSForm& form) : form_(form), inner_(&rts::CurrentMessagePresenter()) {
    rts::SetMessagePresenter(this);
  }
  ~TradesShownFirst() override { rts::SetMessagePresenter(inner_); }
  TradesShownFirst(const TradesShownFirst&) = delete;
  TradesShownFirst& operator=(const TradesShownFirst&) = delete;

  int Present(const rts::Message& m) override {
    if (!shown_) {
      shown_ = true;
      QTableView* grid = form_.MMVBGrid;
      if (grid->verticalHeader()->count() != form_.TradeModel()->rowCount()) ShowTrades(form_);
      else grid->viewport()->update();  // the same rows, their cells rewritten
    }
    return inner_->Present(m);
  }

 private:
  TRTSForm& form_;
  rts::MessagePresenter* inner_;
  bool shown_ = false;
};

}  // namespace

void TRTSForm::ReportFileChanged() {
  if (!rts::ReportChanged(trades_)) return;  // read anew meanwhile
  const std::string text = rts::ReportChangedText(trades_);
  MMVBGridFind->Stop();
  trades_.Clear();
  lists_->marked.Clear();
  ShowTrades(*this);
  const rts::OpenStatus st = rts::StatusTexts(trades_, lists_->marked);
  StatusBar2->SetPanelText(0, QString::fromStdString(st.total));
  StatusBar2->SetPanelText(1, QString::fromStdString(st.marked));
  rts::ErrorMess(text);
}

void TRTSForm::OpenBtnClick() {
  const std::string field = ToCp(InFilenameEdit->text());
  const rts::SelectionInputs in{ToCp(TorgDateEdit->text()), ToCp(MinClientEdit->text()),
                                ToCp(MaxClientEdit->text())};
  // The grid shows whatever the run left, also when it failed; a missing
  // file leaves it as it was.
  struct Finish {
    TRTSForm* form;
    bool reload = true;
    ~Finish() {
      form->ReportLoaded = true;
      if (reload) ShowTrades(*form);
    }
  } finish{this};
  TradesShownFirst trades(*this);
  MMVBGridFind->Stop();  // a find does not walk rows being read anew
  rts::OpenResult result;
  try {
    result = rts::OpenReport(field, in, lists_->replace, trades_, lists_->marked);
  } catch (...) {
    // The warnings were shown; the status texts still follow the grid.
    rts::OpenStatus st = rts::StatusTexts(trades_, lists_->marked);
    StatusBar2->SetPanelText(0, QString::fromStdString(st.total));
    StatusBar2->SetPanelText(1, QString::fromStdString(st.marked));
    throw;
  }
  finish.reload = result.found;
  if (result.found) lists_->reportField = field;
  StatusBar2->SetPanelText(0, QString::fromStdString(result.status.total));
  StatusBar2->SetPanelText(1, QString::fromStdString(result.status.marked));
}
