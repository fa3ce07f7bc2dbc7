// The output view's context menu (OutPopupMenu) and its "Сверить с отчетом":
// the table the view shows checked against the report the grid holds, with
// the export's options as the main window's controls give them
// (RTS/Reconcile.h).  The verdict comes in the message dialog, the
// differences (then the totals) as its detail lines.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>

#include <stdexcept>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/Reconcile.h"
#include "RTS/ReportReader.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TRTSForm_p.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "Utils/gui/RussianDates.h"
#include "tableaccess/EngineError.h"

namespace {
std::string ToCp(const QString& s) { return rts::Utf8ToCp1251(s.toStdString()); }
}  // namespace

void TRTSForm::SetupOutputCheck() {
  auto* menu = new QMenu(RxDBGrid1);
  menu->setObjectName("OutPopupMenu");
  QAction* check = menu->addAction("Сверить с отчетом");
  check->setObjectName("CheckReportItem");
  connect(check, &QAction::triggered, this, [this] { CheckReportItemClick(); });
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
  rts::ExportInputs in;
  in.outFileName = out_->viewPath;
  in.tradeDate = ToCp(TorgDateEdit->text());
  in.brokerAcc = ToCp(BrokerAccEdit->text());
  in.squeezeClient = SqueeseClientCheckBox->isChecked();
  in.mergeOrders = SqueeseClaineCheckBox->isChecked();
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
