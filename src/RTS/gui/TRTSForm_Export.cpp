// The export button: the core export with the progress window, then the
// output table's view reopened; and the export's inputs as the controls
// hold them, which the check reads too.
#include <QCheckBox>
#include <QLineEdit>

#include "RTS/Export.h"
#include "RTS/ReportReader.h"
#include "RTS/Journal.h"
#include "RTS/gui/ControlText.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/GridBinding.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TRTSForm_p.h"
#include "UtilPrgs/gui/ProgressFormSink.h"
#include "Utils/Text1251.h"
#include "Utils/gui/RussianDates.h"

rts::ExportInputs TRTSForm::ExportInputsOfControls() const {
  rts::ExportInputs in;
  in.outFileName = OutFileName;
  in.tradeDate = ToCp(TorgDateEdit->text());
  in.brokerAcc = ToCp(BrokerAccEdit->text());
  in.writeMode = rts::WriteModeOfIndex(WriteModeRadioGroup->ItemIndex());
  in.squeezeClient = SqueeseClientCheckBox->isChecked();
  in.mergeOrders = SqueeseClaineCheckBox->isChecked();
  return in;
}

void TRTSForm::ExportBtnClick() {
  const rts::ExportInputs in = ExportInputsOfControls();

  // With something to export the view is closed while the export runs (and
  // stays closed when the operator stops at a question).
  if (trades_.RowCount() > 0 && lists_->marked.Count() > 0) {
    out_->view->Close();
    out_->insertedRow = -1;
  }
  ProgressFormSink progress(this);
  const rts::RunOrigin origin{"rts", lists_->reportField,
                              {in.tradeDate, ToCp(MinClientEdit->text()), ToCp(MaxClientEdit->text())},
                              rts::ListSha256(lists_->replace)};
  rts::RequireReportUnchanged(trades_);
  const rts::ExportResult result = rts::JournaledExport(origin, trades_, lists_->marked, in, progress);
  rts::RequireReportUnchanged(trades_);
  if (!result.completed) return;

  PointViewAt(result.table);
  // An engine failure here goes to the top-level handler.
  out_->view->Show(GridBinding::kBindNavigator | GridBinding::kWriteCount);
}
