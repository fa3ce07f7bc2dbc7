// The output view's context menu (OutPopupMenu) and its "Сверить с отчетом":
// the table the view shows checked against the report the grid holds, with
// the export's options as the main window's controls give them
// (RTS/Reconcile.h).  The verdict comes in the message dialog, the
// differences (then the totals) as its detail lines; the view draws the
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
#include "RTS/ReportReader.h"
#include "RTS/gui/FindStrip.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/GridBinding.h"
#include "RTS/gui/GridCommands.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TRTSForm_p.h"
#include "UtilMess/ShowMessDlg.h"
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
// records the table lacks.  The one place that reads them from the result.
struct DifferingRecords {
  std::vector<size_t> changed, extra;
  size_t missing = 0;
};

DifferingRecords DifferingRecordsOf(const rts::Reconciliation& r) {
  DifferingRecords d;
  for (const rts::ChangedRecord& c : r.changed) d.changed.push_back(c.table.record);
  for (const rts::OutRecord& e : r.extra) d.extra.push_back(e.record);
  d.missing = r.missing.size();
  return d;
}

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
  rts::Reconciliation r;
  try {
    r = rts::CheckOutputTable(trades_, lists_->marked, in);
  } catch (const rts::EDatabaseError& e) {
    rts::ReportException(e, rts::heading::kOpenFile);
    return;
  } catch (const std::runtime_error& e) {
    // Not an output table; a cell or the trade date that is no number or date.
    rts::ErrorMess(e.what());
    return;
  }
  // The differing records are drawn before the message is raised.
  const DifferingRecords differing = DifferingRecordsOf(r);
  if (r.Agree()) out_->checkMissing.reset();
  else out_->checkMissing = differing.missing;
  out_->view->SetRowColors(r.Agree() ? std::map<int, QColor>() : RowColors(differing, out_->model->rowCount()));
  // F3 then steps through them, whatever the find strip held before.
  if (!r.Agree()) RxDBGrid1Find->FindEdit->clear();

  const std::string table = rts::Cp1251ToUtf8(out_->viewPath);
  const std::string report = rts::Cp1251ToUtf8(rts::UnquoteFileName(lists_->reportField));
  std::vector<std::string> details = rts::DifferenceLines(r);
  if (!details.empty()) details.emplace_back();
  const std::vector<std::string> summary = rts::SummaryLines(r);
  details.insert(details.end(), summary.begin(), summary.end());
  details.insert(details.end(), {"", "Таблица: " + table, "Отчет: " + report});
  const std::string text = rts::ReconciliationVerdict(r) + "\nЗаписей по отчету: " + std::to_string(r.reportRecords) +
                           ", в таблице: " + std::to_string(r.tableRecords) + ".";
  rts::ShowMessDlg(text, &details, -1, {}, -1,
                   r.Agree() ? rts::TMessKind::mkInformation : rts::TMessKind::mkWarning);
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
