// GridBinding: one data grid of the main window bound to one query, the way
// the window shows its tables (the output table view RxDBGrid1 over
// OutDataSource, the turnover view ObDBGrid over OborotDataSource).
//
// The binding owns the grid's model: a LiveQueryModel over the query,
// wrapped in a proxy that gives the columns their titles (centred, exactly
// as given, trailing blanks kept), value alignments and number formats; it
// sets the column widths every time the query is (re)opened.  Show() is the
// one sequence that (re)opens the query and shows it: open, bind the record
// navigator to the grid, write the record count into a panel of the status
// bar; an engine failure is either reported under the binding's heading or
// passed to the caller.  Show() also makes the first row current when the
// grid had no current row, so its record indicator is drawn at once, before
// the grid has had the focus.  Refresh() is what the navigator's refresh
// button runs while the navigator works on this grid.
//
// Rows may be drawn on a colour of their own (SetRowColors: the check's
// differing records); the model answers Qt::BackgroundRole for them.
//
// The query, the grid, the navigator and the status bar belong to the
// window; the binding only uses them and must not outlive them.
#pragma once

#include <QObject>
#include <QPointer>
#include <Qt>

#include <QColor>

#include <map>
#include <string>
#include <vector>

class LiveQueryModel;
class QIdentityProxyModel;
class QTableView;
class TDBNavigator;
class TStatusPanels;

namespace rts {
class TQuery;
}

// One column of a grid, found by its field's name.
struct GridColumn {
  const char* field;          // the field's name, matched without regard to case
  const char* title;          // UTF-8, shown centred and exactly as given
  Qt::Alignment align = {};   // of the values; none = left
  int width = 0;              // pixels; 0 = the grid's default (64)
  const char* format = nullptr;  // nullptr = the value as read; ",0" = a whole
                                 // number, rounded, with the locale's digit groups
};

// ",0": `value` rounded half away from zero, in Russian conventions (digit
// groups of three separated by a no-break space, no decimals).
QString WholeNumberText(double value);

class GridBinding : public QObject {
  Q_OBJECT
 public:
  // Installs the binding's model in `grid`.
  GridBinding(QTableView* grid, QObject* parent);
  ~GridBinding() override;

  // The query shown (not owned); closes what the grid showed.
  void SetQuery(rts::TQuery* query);
  rts::TQuery* Query() const;
  // The columns' titles, alignments, widths and formats; fields not listed
  // keep their names, the default width and left alignment.
  void SetColumns(std::vector<GridColumn> columns);
  // Read-only: no edits, inserts or deletes through the grid or navigator.
  void SetReadOnly(bool readOnly);
  // The navigator Show() binds, the status panel it writes the count into,
  // and the heading under which engine failures are reported.
  void SetNavigator(TDBNavigator* navigator);
  void SetCountPanel(TStatusPanels* status, int panel);
  void SetHeading(std::string heading);

  LiveQueryModel* Model() const { return live_; }
  QTableView* Grid() const { return grid_; }

  // Steps of Show(), besides opening.
  enum Step : unsigned {
    kBindNavigator = 1,  // the navigator then works on this grid
    kWriteCount = 2,     // the record count into the count panel
    kReport = 4,         // an engine failure is reported under the heading
                         // (and Show returns false); without it, it propagates
  };
  // (Re)opens the query live, shows it and runs `steps`.  After a failure
  // the grid is empty and the status panel keeps its text.
  bool Show(unsigned steps);
  void Close();
  bool IsOpen() const;
  int RecordCount() const;

  // The navigator's refresh: an open query is read again (the current cell
  // kept where it still exists) and the count rewritten; a failure is
  // reported under the heading.  A closed query stays closed.
  void Refresh();
  // The navigator works on this grid from now on, refreshing through Refresh.
  void BindNavigator();

  // The grid stops following its query (an edit in progress is posted
  // first), and later follows it again, read afresh from the table (the
  // count panel and the rows' colours are left as they are).
  void Suspend();
  void Resume();

  // Rows drawn on a colour of their own, by row.  They stay until the
  // query is shown or read again (Show, Refresh, Close; not Resume), follow
  // their rows when rows above them are deleted, and a deleted row takes
  // its colour with it.
  void SetRowColors(std::map<int, QColor> colors);
  const std::map<int, QColor>& RowColors() const;

 signals:
  // The colours changed: set, moved with deleted rows, or (`dropped`) let
  // go of because the rows were read again, whether any row had a colour.
  void rowColorsChanged(bool dropped);

 private:
  class ColumnsModel;
  void Reopen();
  // An open query read again, the current cell kept; failures reported.
  void Reread(unsigned steps);
  void ApplyWidths();
  void RowsRemoved(int first, int last);

  // Invariant: live_ is the source of columns_, and columns_ is the grid's
  // model for as long as the grid shows this binding; both are children of
  // this object.  suspended_ is true exactly between Suspend and Resume;
  // resuming_ while Resume reads the query again.
  QPointer<QTableView> grid_;
  LiveQueryModel* live_;
  ColumnsModel* columns_;
  QPointer<TDBNavigator> navigator_;
  QPointer<TStatusPanels> status_;
  int countPanel_ = -1;
  std::string heading_;
  bool suspended_ = false;
  bool resuming_ = false;
};
