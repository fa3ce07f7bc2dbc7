#include "tableaccess/TableLookup.h"

#include "Utils/FileTexts.h"
#include "Utils/Platform.h"
#include "Utils/Text1251.h"
#include "tableaccess/Authorizer.h"
#include "tableaccess/DbfVtab.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/SqlScript.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace rts {

namespace {

// `dir` made absolute against the current folder.
std::string Absolute(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return dir;
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return dir;
  return dir.empty() || dir == "." ? cwd : cwd + "/" + dir;
}

}  // namespace

std::string TableLookup::FindFile(const std::string& name) const {
  if (name.empty()) return {};
  const std::string dir = Absolute(folder_.empty() ? std::string(".") : OsFileName(folder_));
  const std::string wanted = name + ".DBF";
  std::error_code ec;
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string entry = e.path().filename().string();
    const std::string entry1251 = Utf8ToCp1251(entry);
    if (!SameText1251(entry1251, wanted)) continue;
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + entry;
    platform::FileStatus st;
    if (platform::StatusOf(path, st) != 0 || st.kind != platform::FileKind::Regular) continue;
    if (found.empty() || entry1251 == wanted) found = path;
  }
  return found;
}

const TableFile* TableLookup::GivenFile(const std::string& name) const {
  for (const TableFile& f : files_)
    if (SameText1251(f.name, name)) return &f;
  return nullptr;
}

void TableLookup::AttachGivenFile(const std::string& name, const TableFile& file) {
  const std::string given = OsFileName(file.path);
  const std::string path = given.empty() ? Absolute("") + "/" : Absolute(given);
  // Looked at before it is opened: a pipe or a device is never opened.
  platform::FileStatus st;
  if (const int error = platform::StatusOf(path, st)) {
    if (error == ENOENT)
      RaiseEngineError(SQLITE_CANTOPEN, EngineText("нет файла таблицы ") + name + ": " + file.path);
    RaiseEngineError(SQLITE_CANTOPEN,
                     TableFileText(name, file.path) + EngineText("файл недоступен: ") + platform::EnglishErrorText(error));
  }
  if (st.kind != platform::FileKind::Regular)
    RaiseEngineError(SQLITE_CANTOPEN,
                     TableFileText(name, file.path) + EngineText(kNotRegularFile));
  registry_.Attach(db_, name, path);
}

void TableLookup::AttachGiven() {
  for (const TableFile& f : files_)
    if (!registry_.FileOfTable(f.name)) AttachGivenFile(f.name, f);
}

// Attaches the table that a "no such table: NAME" message names: a table
// given its file (named in another letter case than SQLite matches) is that
// file; any other is looked up in the folder.  SQLite writes a name given
// with its schema as "schema.name", so a name with a dot is ambiguous:
// "out.2024" is the table out.2024, "temp.x" may be the table x of the
// schema temp.  The whole text is tried first, then the part after
// "temp."; a name attached for this statement already is not tried again.
void TableLookup::AttachMissing(const std::string& named, std::vector<std::string>& attached) {
  std::vector<std::string> candidates{named};
  if (named.rfind("temp.", 0) == 0) candidates.push_back(named.substr(5));
  for (const std::string& name : candidates) {
    if (std::find(attached.begin(), attached.end(), name) != attached.end()) continue;
    if (const TableFile* given = GivenFile(name)) {
      AttachGivenFile(name, *given);
      attached.push_back(name);
      return;
    }
    const std::string path = FindFile(name);
    if (path.empty()) continue;
    registry_.Attach(db_, name, path);
    attached.push_back(name);
    return;
  }
  RaiseEngineError(SQLITE_ERROR, EngineText("нет таблицы ") + named + ": " +
                                     (folder_.empty() ? EngineText("в текущей папке")
                                                      : EngineText("в папке '") + folder_ + "'") +
                                     EngineText(" нет файла ") + named + ".DBF");
}

sqlite3_stmt* TableLookup::Prepare(const std::string& sql) {
  static const std::string kNoTable = "no such table: ";
  // SQLite ends a statement's text at a NUL byte and would ignore the rest
  // without a word ("select 1 \0 delete from T" would select and say
  // nothing of the delete).
  if (const size_t nul = sql.find('\0'); nul != std::string::npos)
    RaiseEngineError(SQLITE_ERROR, EngineText("в запросе байт NUL на позиции ") + std::to_string(nul + 1) +
                                       EngineText(": текст после него не был бы прочитан"));
  authorizer_.CheckStatement(sql);
  AttachGiven();
  std::vector<std::string> attached;
  for (;;) {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail);
    if (rc == SQLITE_OK) {
      if (!st) RaiseEngineError(SQLITE_ERROR, EngineText("пустой запрос"));
      // The engine prepares one statement and would drop what follows it
      // without a word; anything but blanks, comments and ";" is refused.
      const std::string_view rest(tail, static_cast<size_t>(sql.data() + sql.size() - tail));
      if (const auto more = SplitSqlScript(rest); !more.empty()) {
        sqlite3_finalize(st);
        RaiseEngineError(SQLITE_ERROR, EngineText("после запроса есть ещё текст, который не был бы выполнен: ") +
                                           more.front().text.substr(0, 60));
      }
      return st;
    }
    const std::string message = authorizer_.Message(sqlite3_errmsg(db_));
    sqlite3_finalize(st);
    if (message.rfind(kNoTable, 0) != 0 || attached.size() >= 64) RaiseEngineError(rc, message);
    AttachMissing(message.substr(kNoTable.size()), attached);
  }
}

}  // namespace rts
