// The turnover view: the button NewOborotBtn, the mode OborotModeRadioGroup
// and the grid ObDBGrid over OborotDataSource.  The computation is the
// core's (RTS/Turnover.h); the window gives it the output view to suspend
// and the grid to show the result in.  A click on a column's title sorts
// the rows shown by that column; a run shows them in the result's own
// order again.
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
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
#include "tableaccess/SqlName.h"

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

// The statement that shows a result table: the mode's own, ordered by
// security (by client account, then security).
std::string ResultStatement(rts::TurnoverMode mode) {
  return mode == rts::TurnoverMode::ByClient ? rts::ClientOborotSQL : rts::ChareOborotSQL;
}

// The same statement ordered by `field` first, its own order after that
// (rows of equal values keep it).  The engine compares a number field as
// numbers, a text field byte by byte.
std::string SortedStatement(const std::string& statement, const std::string& field, bool descending) {
  const std::string orderBy = " order by ";
  const size_t at = statement.find(orderBy);
  const std::string head = at == std::string::npos ? statement : statement.substr(0, at);
  const std::string own = at == std::string::npos ? std::string() : statement.substr(at + orderBy.size());
  return head + orderBy + rts::QuoteIdentifier(field) + (descending ? " desc" : "") + (own.empty() ? "" : ", " + own);
}

// The title row without a sort mark.
void ClearSortMark(QHeaderView* header) { header->setSortIndicator(-1, Qt::AscendingOrder); }

}  // namespace

// The window's side of a run: the output view pauses, the mode's result
// query is closed before its file is replaced, and shown afterwards.
class TurnoverWindowDisplay : public rts::TurnoverDisplay {
 public:
  TurnoverWindowDisplay(GridBinding& outView, GridBinding& grid, rts::TQuery& bySecurity,
                        rts::TQuery& byClient, bool& sorting)
      : outView_(outView), grid_(grid), bySecurity_(bySecurity), byClient_(byClient), sorting_(sorting) {}

  void Suspend() override { outView_.Suspend(); }
  void CloseResult(rts::TurnoverMode mode) override {
    rts::TQuery& q = QueryOf(mode);
    if (grid_.Query() == &q) grid_.Close();  // the grid is left empty
    q.Close();
  }
  void Show(rts::TurnoverMode mode, const std::string& folder) override {
    rts::TQuery& q = QueryOf(mode);
    // In the result's own order, whatever the grid was sorted by before.
    q.SetSQL(ResultStatement(mode));
    if (grid_.Grid()) {
      sorting_ = true;
      ClearSortMark(grid_.Grid()->horizontalHeader());
      sorting_ = false;
    }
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
  bool& sorting_;  // set while the window itself moves the sort mark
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
  // Titles that sort: a click sorts ascending, the next one descending.
  QHeaderView* titles = ObDBGrid->horizontalHeader();
  titles->setSectionsClickable(true);
  titles->setSortIndicatorShown(true);
  ClearSortMark(titles);
  connect(titles, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
    if (!turnover_->sorting) ObDBGridTitleClick(column, order);
  });
}

void TRTSForm::NewOborotBtnClick() {
  rts::TurnoverInputs in;
  in.outFileName = rts::Utf8ToCp1251(OutFilenameEdit->text().toStdString());
  in.mode = rts::TurnoverModeOfIndex(OborotModeRadioGroup->ItemIndex());
  in.workDir = "";  // the process's working folder
  TurnoverWindowDisplay display(*out_->view, *turnover_->grid, turnover_->ChareOborotQuery,
                                turnover_->ClientOborotQuery, turnover_->sorting);
  rts::JournaledTurnover(rts::RunOrigin{"rts", "", {}, ""}, in, display);
}

void TRTSForm::ObDBGridEnter() { turnover_->grid->BindNavigator(); }

// The shown result read again in the order of `column`; the files are only
// read.  The title row marks the column and the order; the first row
// becomes current.  A closed grid has nothing to sort.
void TRTSForm::ObDBGridTitleClick(int column, Qt::SortOrder order) {
  GridBinding& grid = *turnover_->grid;
  QHeaderView* titles = ObDBGrid->horizontalHeader();
  rts::TQuery* q = grid.Query();
  const QStringList fields = grid.Model()->fieldNames();
  const bool shown = q && grid.IsOpen() && column >= 0 && column < fields.size();
  if (shown) {
    const rts::TurnoverMode mode =
        q == &turnover_->ClientOborotQuery ? rts::TurnoverMode::ByClient : rts::TurnoverMode::BySecurity;
    q->SetSQL(SortedStatement(ResultStatement(mode), rts::Utf8ToCp1251(fields[column].toStdString()),
                              order == Qt::DescendingOrder));
    if (grid.Show(GridBinding::kReport)) {
      ObDBGrid->setCurrentIndex(ObDBGrid->model()->index(0, column));
      return;
    }
  }
  turnover_->sorting = true;
  ClearSortMark(titles);
  turnover_->sorting = false;
}
