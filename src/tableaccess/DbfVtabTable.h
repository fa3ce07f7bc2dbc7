// The engine's own record of one attached "dbf" table, shared by the
// module's SQL glue (DbfVtab.cpp) and the registry of a connection's tables
// (DbfRegistry.cpp).  For those two units only.
#pragma once

#include <memory>
#include <string>

#include <sqlite3.h>

#include "tableaccess/DbfFile.h"
#include "tableaccess/DbfVtab.h"
#include "tableaccess/TableScan.h"

namespace rts::dbf {

struct Table {
  sqlite3_vtab base;  // must come first
  Registry* registry = nullptr;
  std::string name;               // as declared to SQLite
  std::shared_ptr<DbfFile> file;  // shared by every name of the file
  unsigned declared = 0;          // the file's layout SQLite knows (LayoutVersion)
  std::string record;             // the record being written
  KeptIndex index;                // of the last "col = value" plan
};

}  // namespace rts::dbf
