#include "tableaccess/TableLookup.h"

#include "Utils/FileTexts.h"
#include "Utils/Text1251.h"
#include "tableaccess/Authorizer.h"
#include "tableaccess/DbfVtab.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/SqlScript.h"

#include <sqlite3.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rts {

std::string TableLookup::FindFile(const std::string& name) const {
  if (name.empty()) return {};
  std::string dir = folder_.empty() ? std::string(".") : OsFileName(folder_);
  if (dir[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) dir = std::string(cwd) + (dir == "." ? "" : "/" + dir);
  }
  const std::string wanted = name + ".DBF";
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    const std::string entry1251 = Utf8ToCp1251(entry);
    if (!SameText1251(entry1251, wanted)) continue;
    const std::string path = dir + (dir.back() == '/' ? "" : "/") + entry;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (found.empty() || entry1251 == wanted) found = path;
  }
  closedir(d);
  return found;
}

const TableFile* TableLookup::GivenFile(const std::string& name) const {
  for (const TableFile& f : files_)
    if (SameText1251(f.name, name)) return &f;
  return nullptr;
}

void TableLookup::AttachGivenFile(const std::string& name, const TableFile& file) {
  std::string path = OsFileName(file.path);
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
  }
  // Looked at before it is opened: a pipe or a device is never opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT)
      RaiseEngineError(SQLITE_CANTOPEN, EngineText("нет файла таблицы ") + name + ": " + file.path);
    RaiseEngineError(SQLITE_CANTOPEN,
                     TableFileText(name, file.path) + EngineText("файл недоступен: ") + strerrordesc_np(error));
  }
  if (!S_ISREG(st.st_mode))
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
