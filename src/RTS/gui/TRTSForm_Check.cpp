// The output view's context menu (OutPopupMenu) and its "Сверить с отчетом":
// the table the view shows checked against the report the grid holds, with
// the export's options as the main window's controls give them
// (RTS/Reconcile.h); a big table under the progress window, which counts
// its records.
// The verdict comes in the message dialog, the differences (the first
// thousand, then the totals) as its detail lines; the view draws the
// records that differ on colours of their own, with a legend in StatusBar1,
// until it is read again.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>

#include <map>
#include <stdexcept>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/Reconcile.h"
#include "RTS/ReconcileReport.h"
#include "RTS/ReportReader.h"
#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/GridBinding.h"
#include "RTS/gui/GridCommands.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TRTSForm_p.h"
#include "UtilMess/ShowMessDlg.h"
#include "UtilPrgs/gui/ProgressFormSink.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "Utils/gui/RussianDates.h"
#include "tableaccess/EngineError.h"

namespace {

const QColor kChangedBack(255, 228, 140);  // a record that differs from its report line
const QColor kExtraBack(255, 190, 190);    // a record no report line gives

// What the view marks of a check's result: the table's records (1-based,
// in the table's order, as the view shows them) that differ from the
// report or that the report does not give, and how many of the report's
// records the table lacks.
struct DifferingRecords {
  std::vector<size_t> changed, extra;
  size_t missing = 0;
};

// The most difference lines the message shows; rtsbatch check tells them all.
constexpr size_t kMostDetailLines = 1000;

// The check's result as the window keeps it while the check streams: the
// summary, the records to colour and the first difference lines.
// Invariant: details holds min(kMostDetailLines, differences told) lines.
class WindowCheckResult : public rts::DifferenceSink {
 public:
  void Summary(const rts::ReconcileSummary& s) override { summary = s; }
  void Missing(const rts::OutRecord& m) override {
    ++differing.missing;
    Detail([&] { return rts::MissingLine(m); });
  }
  void Extra(const rts::OutRecord& e) override {
    differing.extra.push_back(e.record);
    Detail([&] { return rts::ExtraLine(e); });
  }
  void Changed(const rts::ChangedRecord& c) override {
    differing.changed.push_back(c.table.record);
    Detail([&] { return rts::ChangedLine(c); });
  }

  rts::ReconcileSummary summary;
  DifferingRecords differing;
  std::vector<std::string> details;

 private:
  template <class Text>
  void Detail(Text&& text) {
    if (details.size() < kMostDetailLines) details.push_back(text());
  }
};

// The progress window, shown once the check knows its table is big enough
// (its first count of the table's records reaches `from`).
// Invariant: window_ has started exactly when shown_.
class BigTableProgress : public rts::ProgressSink {
 public:
  BigTableProgress(QWidget* owner, size_t from) : window_(owner), from_(from) {}
  void Start(const std::string& caption, const std::vector<std::string>& steps) override {
    caption_ = caption;
    steps_ = steps;
  }
  void UpdateStep(int step, int position, int total) override {
    if (!shown_ && total >= 0 && static_cast<size_t>(total) >= from_) {
      window_.Start(caption_, steps_);
      shown_ = true;
    }
    if (shown_) window_.UpdateStep(step, position, total);
  }
  void Finish() override {}

 private:
  ProgressFormSink window_;
  size_t from_;
  std::string caption_;
  std::vector<std::string> steps_;
  bool shown_ = false;
};

size_t gCheckProgressFrom = 20000;

// The one place that reads the records to colour from a check's result.
const DifferingRecords& DifferingRecordsOf(const WindowCheckResult& r) { return r.differing; }

// The view's rows of those records, on their colours.
std::map<int, QColor> RowColors(const DifferingRecords& d, int rows) {
  std::map<int, QColor> colors;
  auto mark = [&](const std::vector<size_t>& records, const QColor& color) {
    for (size_t record : records)
      if (record >= 1 && record <= static_cast<size_t>(rows)) colors[static_cast<int>(record - 1)] = color;
  };
  mark(d.changed, kChangedBack);
  mark(d.extra, kExtraBack);
  return colors;
}

}  // namespace

void TRTSForm::SetupOutputCheck() {
  auto* menu = new QMenu(RxDBGrid1);
  menu->setObjectName("OutPopupMenu");
  QAction* check = menu->addAction("Сверить с отчетом");
  check->setObjectName("CheckReportItem");
  connect(check, &QAction::triggered, this, [this] { CheckReportItemClick(); });
  menu->addSeparator();
  out_->commands->AddActionsTo(menu);
  connect(out_->view, &GridBinding::rowColorsChanged, this, [this](bool dropped) {
    if (dropped) out_->checkMissing.reset();
    ShowCheckLegend();
  });
  RxDBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(RxDBGrid1, &QWidget::customContextMenuRequested, this, [this, menu, check](const QPoint& at) {
    check->setEnabled(out_->model->isOpen());
    menu->popup(RxDBGrid1->viewport()->mapToGlobal(at));
  });
}

size_t TRTSForm::CheckProgressFrom() { return gCheckProgressFrom; }
void TRTSForm::SetCheckProgressFrom(size_t records) { gCheckProgressFrom = records; }

void TRTSForm::CheckReportItemClick() {
  if (!out_->model->isOpen()) return;
  // A record being edited is written first: the check reads the file.
  if (!out_->model->submit()) return;  // the engine's refusal was shown
  if (lists_->reportField.empty()) {
    rts::ErrorMess("Отчет не прочитан: сначала нажмите \"Показать/обновить\"");
    return;
  }
  // The table the view shows, with the lines the export would build now.
  rts::ExportInputs in = ExportInputsOfControls();
  in.outFileName = out_->viewPath;
  WindowCheckResult r;
  try {
    // A big table is read while the progress window counts its records; its
    // "Отмена" ends the check with nothing shown.
    BigTableProgress progress(this, gCheckProgressFrom);
    rts::CheckOutputTable(trades_, lists_->marked, in, r, progress);
  } catch (const rts::EProgressTerminate&) {
    return;
  } catch (const rts::EDatabaseError& e) {
    rts::ReportException(e, rts::heading::kOpenFile);
    return;
  } catch (const std::runtime_error& e) {
    // Not an output table; a cell or the trade date that is no number or
    // date; a table changed while it was read.
    rts::ErrorMess(e.what());
    return;
  }
  const rts::ReconcileSummary& s = r.summary;
  // The differing records are drawn before the message is raised.
  const DifferingRecords& differing = DifferingRecordsOf(r);
  if (s.Agree()) out_->checkMissing.reset();
  else out_->checkMissing = differing.missing;
  out_->view->SetRowColors(s.Agree() ? std::map<int, QColor>() : RowColors(differing, out_->model->rowCount()));
  // F3 then steps through them, whatever the find strip held before.
  if (!s.Agree()) RxDBGrid1Find->FindEdit->clear();

  const std::string table = rts::Cp1251ToUtf8(out_->viewPath);
  const std::string report = rts::Cp1251ToUtf8(rts::UnquoteFileName(lists_->reportField));
  std::vector<std::string> details = std::move(r.details);
  if (s.Differences() > details.size())
    details.push_back("... показаны первые " + std::to_string(details.size()) + " из " +
                      std::to_string(s.Differences()) + " расхождений (все: rtsbatch check)");
  if (!details.empty()) details.emplace_back();
  const std::vector<std::string> summary = rts::SummaryLines(s);
  details.insert(details.end(), summary.begin(), summary.end());
  details.insert(details.end(), {"", "Таблица: " + table, "Отчет: " + report});
  const std::string text = rts::ReconciliationVerdict(s) + "\nЗаписей по отчету: " + std::to_string(s.reportRecords) +
                           ", в таблице: " + std::to_string(s.tableRecords) + ".";
  rts::ShowMessDlg(text, &details, -1, {}, -1,
                   s.Agree() ? rts::TMessKind::mkInformation : rts::TMessKind::mkWarning);
}

// The legend of the view's colours in the last panel of StatusBar1, and the
// find strip's steps through the coloured rows while its field is empty.
void TRTSForm::ShowCheckLegend() {
  FindStrip* strip = out_->commands->Strip();
  if (!out_->checkMissing) {
    StatusBar1->SetPanelLegend(2, {});
    strip->SetMarkedRows({});
    return;
  }
  size_t changed = 0, extra = 0;
  for (const auto& [row, color] : out_->view->RowColors()) ++(color == kChangedBack ? changed : extra);
  StatusBar1->SetPanelLegend(2, {{QString("Расходятся: %1").arg(changed), kChangedBack},
                                 {QString("лишние: %1").arg(extra), kExtraBack},
                                 {QString("нет в таблице: %1").arg(*out_->checkMissing), QColor()}});
  strip->SetMarkedRows(
      [this] {
        std::vector<size_t> rows;
        for (const auto& entry : out_->view->RowColors()) rows.push_back(static_cast<size_t>(entry.first));
        return rows;
      },
      "Расхождение", "F3: расхождения");
}
