/*
 * Implements the output table: one field list serves both creation and the format test. A table
 * name, folder and path are derived from the output file name. A path is refused before use unless
 * it is a regular file or nothing yet. Creation first takes the name with an empty file and then
 * writes the dBASE header. The format test opens the table through a query already pointed at it
 * (PointAtOutputTable), then reads the header directly for widths and decimals.
 */
#include "RTS/OutputTable.h"

#include <cerrno>

#include "UtilMess/ShowMessDlg.h"
#include "Utils/FileTexts.h"
#include "Utils/Platform.h"
#include "Utils/Text1251.h"
#include "Utils/Utils.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/Query.h"
#include "tableaccess/SqlName.h"

namespace rts {

// Record length 171 is the twelve widths (170) plus the deletion flag byte; header length 417 is
// 32 + 12 × 32 + 1.
const std::array<TableField, 12> OutputTableFields = {{
    {"CLIENTID", 'C', 16, 0},
    {"TICKER", 'C', 50, 0},
    {"OPERTYPE", 'N', 6, 0},
    {"PRICE", 'N', 20, 5},
    {"QTY", 'N', 20, 5},
    {"DATES", 'D', 8, 0},
    {"SDEL", 'C', 11, 0},
    {"BROCID", 'C', 16, 0},
    {"DEALPLACE", 'N', 2, 0},
    {"SHAREPLACE", 'N', 2, 0},
    {"BUYID", 'C', 16, 0},
    {"VAL", 'C', 3, 0},
}};

// The view leaves out DEALPLACE, SHAREPLACE and BUYID, the fields the export leaves empty.
const char* const ViewOutSQL = "select CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL from %M";

// The parameter :DATE fills the field DATES.
const std::vector<std::string> InsOutSQL = {
    "insert into %M (CLIENTID,TICKER,OPERTYPE,PRICE,QTY,DATES,SDEL,BROCID,VAL)",
    "values",
    "(:CLIENTID,:TICKER,:OPERTYPE,:PRICE,:QTY,:DATE,:SDEL,:BROCID,:VAL)",
};

OutputTablePath DeriveOutputTablePath(const std::string& outFileName) {
  OutputTablePath p;
  p.path = UnquoteFileName(outFileName);
  // LastPos gives a 1-based position, 0 when absent: for "/data/OUT.dbf" the slash is at 6, so the
  // directory is "/data", the file part "OUT.dbf", its dot at 4 and the table name "OUT".
  const int slash = LastPos("/", p.path);
  // The folder of "/out.dbf" is the root folder, not the current one.
  if (slash == 1) p.directory.assign(1, '/');
  else if (slash > 1) p.directory = p.path.substr(0, static_cast<size_t>(slash - 1));
  const std::string file = slash > 0 ? CopyFrom(p.path, slash + 1, 0) : p.path;
  const int dot = LastPos(".", file);
  // A dot at position 1 (".dbf") does not count, so such a name stays whole.
  p.tableName = dot > 1 ? CopyFrom(file, 1, dot - 1) : file;
  return p;
}

std::string OutputTableRefusal(const OutputTablePath& t) {
  if (t.path.empty()) return "Не задан выходной файл";
  const auto refused = [&t](const char* what) {
    return FileFailureText("Выходной файл", Cp1251ToUtf8(t.path) + " не может быть таблицей", what);
  };
  platform::FileStatus st;
  // A path that names nothing yet is acceptable, since the export will create it, unless its name
  // ends in "/" or it is a dangling link.
  if (platform::StatusOf(OsFileName(t.path), st) != 0) {
    if (t.path.back() == '/') return refused("имя оканчивается на /");
    // A table is never made through a link: one to nothing is said so.
    if (platform::IsBrokenLink(OsFileName(t.path))) return refused("это символическая ссылка на несуществующий файл");
    return "";
  }
  // Kinds without their own text fall through to the general not-a-regular-file reason.
  switch (st.kind) {
    case platform::FileKind::Regular: return "";
    case platform::FileKind::Directory: return refused("это папка");
    case platform::FileKind::Device: return refused("это устройство");
    case platform::FileKind::Pipe: return refused("это канал (FIFO)");
    case platform::FileKind::Socket: return refused("это сокет");
    case platform::FileKind::Other: break;
  }
  return refused(kNotRegularFile);
}

bool CreateOutputTable(const std::string& path, std::string* failure) {
  // The name is taken first, so that two exports creating one table at
  // once never write into each other's file.
  platform::File file;
  if (const int error = file.Create(OsFileName(path), true, 0666)) {
    if (failure) *failure = NotCreatedText(Cp1251ToUtf8(path), platform::ErrorText(error));
    // errno is set as well, so a caller that only checks errno sees the creation's error.
    errno = error;
    return false;
  }
  // The empty file is closed before CreateDbfTable writes the table at the same path.
  file.Close();
  return CreateDbfTable(path, OutputTableFields, failure);
}

void PointAtOutputTable(TQuery& query, const OutputTablePath& table) {
  query.SetDatabaseName(table.directory);
  query.SetTableFile(table.tableName, table.path);
  query.SetMacro("M", QuoteIdentifier(table.tableName));
}

dbf::TableReadLock HoldOutputTableForReading(const OutputTablePath& table, double waitSeconds) {
  return dbf::TableReadLock(OsFileName(table.path), table.tableName, waitSeconds);
}

std::string SelectAllStatement(const std::string& tableName) { return "select * from " + QuoteIdentifier(tableName); }
std::string DeleteAllStatement(const std::string& tableName) { return "delete from " + QuoteIdentifier(tableName); }

std::string FieldLayoutText(std::string_view name, char type, unsigned width, unsigned decimals) {
  std::string s(name);
  s += ' ';
  s += type;
  s += '(' + std::to_string(width);
  // Only N and F carry decimals: "PRICE N(20,5)" but "DATES D(8)".
  if (type == 'N' || type == 'F') s += ',' + std::to_string(decimals);
  return s + ')';
}

std::vector<std::string> OutputLayoutFaults(const std::vector<dbf::Field>& fields) {
  std::vector<std::string> faults;
  // The loop runs over our twelve fields, so extra fields after them are never looked at and
  // missing trailing ones each get a fault.
  for (size_t i = 0; i < OutputTableFields.size(); ++i) {
    const TableField& ours = OutputTableFields[i];
    const std::string place = "поле " + std::to_string(i + 1);
    const std::string writes = "экспорт записывает " + FieldLayoutText(ours.name, ours.type, ours.width, ours.decimals);
    if (i >= fields.size()) {
      faults.push_back(place + ": нет в файле, " + writes);
      continue;
    }
    const dbf::Field& f = fields[i];
    const bool takes =
        f.name == ours.name && f.type == ours.type && f.width >= ours.width && f.decimals >= ours.decimals;
    if (!takes) faults.push_back(place + " " + Cp1251ToUtf8(FieldLayoutText(f.name, f.type, f.width, f.decimals)) + ": " + writes);
  }
  return faults;
}

std::vector<std::string> OutputTableFormatFaults(TQuery& query, const OutputTablePath& table) {
  // Opening the table through the engine first means that a missing or unreadable table fails as
  // an engine error before the header is read.
  query.SetSQL(SelectAllStatement(table.tableName));
  query.Open();
  query.Close();
  // The engine has read the table: its header is read again here for the
  // fields' types and sizes, which the statement's columns do not tell.
  try {
    const dbf::DbfFile file(OsFileName(table.path), table.tableName);
    return OutputLayoutFaults(file.Fields());
  } catch (const dbf::TableError& e) {
    // A header read failure is raised as an engine error, so callers handle one kind of failure.
    RaiseEngineError(e.code(), e.what());
  }
}

bool HasOutputTableFormat(TQuery& query, const OutputTablePath& table) {
  return OutputTableFormatFaults(query, table).empty();
}

void ShowWrongFormat(const std::vector<std::string>& faults) {
  ShowMessDlg(kWrongFormatText, &faults, -1, {}, -1, TMessKind::mkError);
}

void EmptyOutputTable(TQuery& query, const std::string& tableName) {
  query.SetSQL(DeleteAllStatement(tableName));
  // Removes every record of the table while keeping the file and its header.
  query.ExecSQL();
}

}  // namespace rts
