// The output table view: its grid and columns, the output file field and
// the refresh button.
#include <QApplication>
#include <QLineEdit>

#include <filesystem>

#include "RTS/gui/ControlText.h"
#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/OutputTable.h"
#include "RTS/gui/GridBinding.h"
#include "RTS/gui/FormWidgets.h"
#include "RTS/gui/TDBNavigator.h"
#include "RTS/gui/TRTSForm.h"
#include "RTS/gui/TRTSForm_p.h"
#include "UtilMess/ShowMessDlg.h"
#include "Utils/Text1251.h"
#include "Utils/gui/FilenameEdit.h"
#include "tableaccess/EngineError.h"

namespace {

// The view's columns, by field name: titles, value alignments (a number
// field's own is right) and widths.
const std::vector<GridColumn> kOutColumns = {
    {"CLIENTID", "Клиент", Qt::AlignRight, 40},
    {"TICKER", "ЦБ", Qt::AlignHCenter, 100},
    {"OPERTYPE", "Опер.", Qt::AlignHCenter, 35},
    {"PRICE", "Цена", Qt::AlignRight, 0},
    {"QTY", "Колич.", Qt::AlignRight, 0},
    {"DATES", "Дата", Qt::AlignHCenter, 0},
    {"SDEL", "Транзакция", Qt::AlignHCenter, 0},
    {"BROCID", "Брокер", Qt::AlignHCenter, 125},
    {"VAL", "Валюта", Qt::AlignHCenter, 0},
};

}  // namespace

void TRTSForm::SetupOutputGrid() {
  out_->ViewOutQuery.SetSQL(std::string(rts::ViewOutSQL));
  out_->view = new GridBinding(RxDBGrid1, this);
  out_->view->SetQuery(&out_->ViewOutQuery);
  out_->view->SetColumns(kOutColumns);
  out_->view->SetNavigator(DBNavigator1);
  out_->view->SetCountPanel(StatusBar1, 0);
  out_->view->SetHeading(rts::heading::kOpenFile);
  out_->model = out_->view->Model();
  SetupOutputCheck();
  RxDBGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed);
  connect(out_->model, &QAbstractItemModel::modelReset, this, [this] { out_->insertedRow = -1; });
  connect(out_->model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int) { out_->insertedRow = first; });
  connect(out_->model, &QAbstractItemModel::rowsRemoved, this,
          [this] { out_->insertedRow = -1; });
  // A value the engine refuses is shown as the engine's failure.
  connect(out_->model, &LiveQueryModel::engineError, this, [](const QString& message) {
    rts::ShowMessDlg(message.toStdString(), nullptr, -1, {}, -1, rts::TMessKind::mkError);
  });
}

void TRTSForm::PointViewAt(const rts::OutputTablePath& table) {
  out_->view->Close();
  rts::PointAtOutputTable(out_->ViewOutQuery, table);
  out_->viewPath = table.path;
}

void TRTSForm::OutFilenameEditChange() { OutFileName = ToCp(OutFilenameEdit->text()); }

void TRTSForm::OutFilenameEditAfterDialog(const QString& name, bool action) {
  const rts::OutputTablePath table = rts::DeriveOutputTablePath(ToCp(name));
  if (!action) return;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(rts::OsFileName(table.path), ec)) return;
  // The count in StatusBar1 keeps its old value.
  PointViewAt(table);
  out_->view->Show(GridBinding::kBindNavigator | GridBinding::kReport);
}

// The table is opened under its shared lock, so that the count and the
// rows are never those of a table an export is still writing: then the
// table is busy, told under the heading of a failed open, and the view
// stays closed.
void TRTSForm::NewDealBtnClick() {
  const rts::OutputTablePath table = rts::DeriveOutputTablePath(ToCp(OutFilenameEdit->text()));
  PointViewAt(table);
  rts::dbf::TableReadLock hold;
  try {
    hold = rts::HoldOutputTableForReading(table);
  } catch (const rts::EDatabaseError& e) {
    rts::ReportException(e, rts::heading::kOpenFile);
    return;
  }
  out_->view->Show(GridBinding::kBindNavigator | GridBinding::kWriteCount | GridBinding::kReport);
}

// Leaving the grid drops a record inserted there and left empty.
void TRTSForm::RxDBGrid1Exit() {
  QWidget* focus = QApplication::focusWidget();
  if (focus && RxDBGrid1->isAncestorOf(focus)) return;  // into the grid's own editor
  const int row = out_->insertedRow;
  if (row < 0 || !out_->model->isOpen() || row >= out_->model->rowCount()) return;
  for (int c = 0; c < out_->model->columnCount(); ++c) {
    QVariant v = out_->model->data(out_->model->index(row, c), Qt::DisplayRole);
    if (!v.isNull() && !v.toString().trimmed().isEmpty()) {
      out_->insertedRow = -1;
      return;
    }
  }
  out_->model->removeRows(row, 1);
  out_->insertedRow = -1;
}
