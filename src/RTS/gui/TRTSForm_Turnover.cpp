// The turnover view: the button NewOborotBtn, the mode OborotModeRadioGroup
// and the grid ObDBGrid over OborotDataSource.  The computation is the
// core's (RTS/Turnover.h); the window gives it the output view to suspend
// and the grid to show the result in.
#include <QLineEdit>
#include <QToolButton>

#include <vector>

#include "ExceptUnit/Headings.h"
#include "RTS/Journal.h"
#include "RTS/Turnover.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/GridBinding.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TRTSForm_p.h"
#include "Utils/Text1251.h"
#include "Utils/gui/FilenameEdit.h"

namespace {

// The columns of each mode: titles as the operator knows them (trailing
// blanks and the full stop kept), widths, numbers whole with digit groups.
const std::vector<GridColumn> kBySecurityColumns = {
    {"ticker", "Наименование ЦБ ", {}, 125},
    {"buy", "Куплено ", Qt::AlignRight, 65, ",0"},
    {"sal", "Продано", Qt::AlignRight, 65, ",0"},
    {"saldo", "Сальдо.", Qt::AlignRight, 65, ",0"},
};

std::vector<GridColumn> ByClientColumns() {
  std::vector<GridColumn> columns = {{"clientid", "Номер ", {}, 45}};
  columns.insert(columns.end(), kBySecurityColumns.begin(), kBySecurityColumns.end());
  return columns;
}

}  // namespace

// The window's side of a run: the output view pauses, the mode's result
// query is closed before its file is replaced, and shown afterwards.
class TurnoverWindowDisplay : public rts::TurnoverDisplay {
 public:
  TurnoverWindowDisplay(GridBinding& outView, GridBinding& grid, rts::TQuery& bySecurity,
                        rts::TQuery& byClient)
      : outView_(outView), grid_(grid), bySecurity_(bySecurity), byClient_(byClient) {}

  void Suspend() override { outView_.Suspend(); }
  void CloseResult(rts::TurnoverMode mode) override {
    rts::TQuery& q = QueryOf(mode);
    if (grid_.Query() == &q) grid_.Close();  // the grid is left empty
    q.Close();
  }
  void Show(rts::TurnoverMode mode, const std::string& folder) override {
    rts::TQuery& q = QueryOf(mode);
    q.SetDatabaseName(folder);
    grid_.SetQuery(&q);
    grid_.SetColumns(mode == rts::TurnoverMode::ByClient ? ByClientColumns() : kBySecurityColumns);
    grid_.Show(GridBinding::kWriteCount);
  }
  void Resume() override { outView_.Resume(); }

 private:
  rts::TQuery& QueryOf(rts::TurnoverMode mode) {
    return mode == rts::TurnoverMode::BySecurity ? bySecurity_ : byClient_;
  }

  GridBinding& outView_;
  GridBinding& grid_;
  rts::TQuery& bySecurity_;
  rts::TQuery& byClient_;
};

void TRTSForm::SetupTurnoverGrid() {
  turnover_->ChareOborotQuery.SetSQL(std::string(rts::ChareOborotSQL));
  turnover_->ClientOborotQuery.SetSQL(std::string(rts::ClientOborotSQL));
  turnover_->grid = new GridBinding(ObDBGrid, this);
  turnover_->grid->SetQuery(&turnover_->ChareOborotQuery);  // OborotDataSource at first
  turnover_->grid->SetColumns(kBySecurityColumns);
  turnover_->grid->SetReadOnly(true);  // the results are not opened for editing
  turnover_->grid->SetNavigator(DBNavigator1);
  turnover_->grid->SetCountPanel(StatusBar1, 1);
  turnover_->grid->SetHeading(rts::heading::kOpenQuery);
  connect(NewOborotBtn, &QToolButton::clicked, this, [this] { NewOborotBtnClick(); });
}

void TRTSForm::NewOborotBtnClick() {
  rts::TurnoverInputs in;
  in.outFileName = rts::Utf8ToCp1251(OutFilenameEdit->text().toStdString());
  in.mode = rts::TurnoverModeOfIndex(OborotModeRadioGroup->ItemIndex());
  in.workDir = "";  // the process's working folder
  TurnoverWindowDisplay display(*out_->view, *turnover_->grid, turnover_->ChareOborotQuery,
                                turnover_->ClientOborotQuery);
  rts::JournaledTurnover(rts::RunOrigin{"rts", "", {}, ""}, in, display);
}

void TRTSForm::ObDBGridEnter() { turnover_->grid->BindNavigator(); }
