// The output trade table: the dBASE III file handed to the settlement side,
// one record per exported trade.
//
// This header fixes its twelve fields, how a table is addressed from the
// output file name, the statements that run on it and the test by which an
// existing file is accepted as an output table.  The export creates the
// table with CreateOutputTable, empties it with the format test and the
// emptying statement, and inserts with InsOutSQL; the view shows ViewOutSQL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MakeDBF/MakeDBF.h"
#include "tableaccess/DbfHeader.h"
#include "tableaccess/TableReadLock.h"

namespace rts {

class TQuery;

// The fields in file order: header length 417, record length 171.  The one
// description of the table: creation and the format test both use it.
extern const std::array<TableField, 12> OutputTableFields;

// The places of the fields in OutputTableFields, and so in a row of
// SelectAllStatement: the names code uses instead of bare positions.
namespace out_field {
enum : size_t {
  kClientId, kTicker, kOperType, kPrice, kQty, kDates, kSdel, kBrocId, kDealPlace, kSharePlace, kBuyId, kVal,
  kCount
};
}  // namespace out_field
static_assert(out_field::kCount == 12);

// True for the fields the export leaves empty (DEALPLACE, SHAREPLACE,
// BUYID): the view does not show them.
constexpr bool LeftEmptyByExport(size_t field) {
  return field == out_field::kDealPlace || field == out_field::kSharePlace || field == out_field::kBuyId;
}

// The output table, worked out once from the output file name: the file,
// its folder, and the name the statements give the table.
//   path:      the name; when it starts with a double quote, the text after
//              that quote cut to 256 characters, less its last character.
//   directory: the path before its last "/" ("" without one: the current
//              folder; "/" for a file in the root folder).
//   tableName: the file part before its last "."; the whole file part when
//              it has no "." after its first character ("OUT", ".dbf").
//              The progress caption shows it.
// The statements reach the table as exactly that file (PointAtOutputTable):
// OUT.txt is the table OUT and OUT.DBF beside it is never touched.
struct OutputTablePath {
  std::string path;
  std::string directory;
  std::string tableName;
};
OutputTablePath DeriveOutputTablePath(const std::string& outFileName);

// Why the path cannot be the output table, before anything is done with
// it: no name at all ("Не задан выходной файл"), or something that is no
// regular file: "Выходной файл PATH не может быть таблицей: " and what it
// is ("это папка", "это устройство", "это канал (FIFO)", "это сокет"; a
// name ending in "/" that names nothing: "имя оканчивается на /").  "" when it can be (a regular file, or no
// file yet).  UTF-8.
std::string OutputTableRefusal(const OutputTablePath& table);

// Writes a new, empty output table at `path`, where no file may be: a file
// that appeared there since the caller looked (another export creating the
// same table) is left alone.  False when the table was not written, and
// then `failure` (when given) holds the operator's text (see
// CreateDbfTable).
bool CreateOutputTable(const std::string& path, std::string* failure = nullptr);

// Points a query at the output table: its folder as DatabaseName, the file
// given to the engine as the table tableName (TQuery::SetTableFile), so
// that every statement reaches that file and no other, and the macro M,
// which stands for the table in ViewOutSQL and InsOutSQL, set to the table
// name in double quotes (QuoteIdentifier), so that a name such as 05032003,
// out.2024 or "my out" works like any other.
void PointAtOutputTable(TQuery& query, const OutputTablePath& table);

// The output table held against its writers for as long as the result
// lives, by whatever reads it whole (turnovers, the check, the view's
// refresh): a writer holding it is waited for up to `waitSeconds`, then
// EDatabaseError "таблица NAME (PATH): таблица занята другой программой".
// See tableaccess/TableReadLock.h.
dbf::TableReadLock HoldOutputTableForReading(const OutputTablePath& table, double waitSeconds = 0);

// The view's statement (opened live; the macro M stands for the table).
extern const char* const ViewOutSQL;
// The insert's three lines; parameters CLIENTID, TICKER, SDEL, BROCID, VAL
// text, OPERTYPE, PRICE, QTY number, DATE date (fills DATES).
extern const std::vector<std::string> InsOutSQL;
// "select * from \"NAME\"" and "delete from \"NAME\"", the name quoted by
// QuoteIdentifier.
std::string SelectAllStatement(const std::string& tableName);
std::string DeleteAllStatement(const std::string& tableName);

// The format test of the first twelve fields of a table (`fields`, in file
// order) against OutputTableFields: each must have our name (exactly,
// letter case respected), our type, at least our width and at least our
// decimals; a wider field takes what the export writes as it is, and more
// fields may follow.  One text per field that fails (UTF-8), in field
// order; none when the table passes:
//   "поле 4 PRICE N(20,2): экспорт записывает PRICE N(20,5)"
//   "поле 12: нет в файле, экспорт записывает VAL C(3)"
std::vector<std::string> OutputLayoutFaults(const std::vector<dbf::Field>& fields);

// The format test of the table `query` is pointed at (PointAtOutputTable):
// opens SelectAllStatement(table.tableName) and closes it (the engine
// reads the table), then compares the field layout of the file with
// OutputLayoutFaults.  Engine failures (no table, a file that is no
// table) propagate as EDatabaseError.  The caller shows kWrongFormatText,
// the faults as its details, when there are any (ShowWrongFormat).
std::vector<std::string> OutputTableFormatFaults(TQuery& query, const OutputTablePath& table);
bool HasOutputTableFormat(TQuery& query, const OutputTablePath& table);

// The error message of a table that fails the format test: kWrongFormatText
// with the faults as its details.
void ShowWrongFormat(const std::vector<std::string>& faults);

// A field as the format test names it: "PRICE N(20,5)", "DATES D(8)".
std::string FieldLayoutText(std::string_view name, char type, unsigned width, unsigned decimals);

// What the operator is told of a table that fails the format test (UTF-8;
// two blanks, as the system has it).
inline constexpr char kWrongFormatText[] = "Файл не соответствует  формату!";

// Runs the emptying statement on `query`.  EDatabaseError on failure.
void EmptyOutputTable(TQuery& query, const std::string& tableName);

}  // namespace rts
