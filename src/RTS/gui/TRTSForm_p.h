// What the main window owns behind its controls: the selection's and the
// substitution list's state, the output table's view and the turnover view.
#pragma once

#include <optional>
#include <string>

#include "RTS/ReplaceList.h"
#include "RTS/Selection.h"
#include "tableaccess/Query.h"
#include "tableaccess/gui/LiveQueryModel.h"

class GridBinding;
class GridCommands;

struct TRTSForm::Lists {
  rts::MarkedList marked;
  rts::ReplaceLists replace;
  std::string reportField;  // the report field's text when the grid was last read
};

struct TRTSForm::Output {
  rts::TQuery ViewOutQuery;
  GridBinding* view = nullptr;      // RxDBGrid1 over OutDataSource; owned by the window
  LiveQueryModel* model = nullptr;  // OutDataSource: the view's model
  int insertedRow = -1;             // a record inserted in the grid, not yet filled
  std::string viewPath;             // the table the view was last pointed at
  GridCommands* commands = nullptr;  // find and copy in RxDBGrid1
  // While the view shows the last check's differences: the count of the
  // report's records the table lacks (the others are the coloured rows).
  std::optional<size_t> checkMissing;
};

// The turnover view: the two result queries (one of them shown by ObDBGrid
// through OborotDataSource) and the grid's binding.
struct TRTSForm::Turnover {
  rts::TQuery ChareOborotQuery;   // by security
  rts::TQuery ClientOborotQuery;  // by client account
  GridBinding* grid = nullptr;    // ObDBGrid over OborotDataSource; owned by the window
  GridCommands* commands = nullptr;  // find and copy in ObDBGrid
  bool sorting = false;              // the title's sort mark is being set by the window
};
