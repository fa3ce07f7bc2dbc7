// ResultColumns: what a query reads off the columns of a prepared
// statement: their names, a value as text, the kind of a declared type.
//
// Texts are the bytes the engine holds (Windows-1251 from the tables).
#pragma once

#include <string>
#include <vector>

struct sqlite3_stmt;

namespace rts {

// The names of `st`'s columns (the table column's name where there is one,
// else the name the statement gives) and, when `origins` is given, the
// table column behind each ("" for none).
void ReadColumnNames(sqlite3_stmt* st, std::vector<std::string>& names,
                     std::vector<std::string>* origins = nullptr);

// Column `i` of the current row as text: "" for NULL, integers in full,
// reals by NumberToText, texts and blobs as their bytes.
std::string ColumnText(sqlite3_stmt* st, int i);

// True when the column `i` of `st` is declared a date ("DATE TEXT").
bool ColumnIsDate(sqlite3_stmt* st, int i);
// True when column `i` of `st` compares as text by SQLite's rule of
// affinity from the declared type (TEXT, DATE TEXT: yes; INTEGER, REAL,
// none: no).
bool ColumnIsText(sqlite3_stmt* st, int i);

// True when `t` holds nothing but blanks and tabs.
inline bool IsBlankText(const std::string& t) { return t.find_first_not_of(" \t") == std::string::npos; }

}  // namespace rts
