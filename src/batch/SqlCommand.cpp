// rtsbatch sql [--dir DIR] [--param NAME=VALUE]... [--format F] [--raw]
// [--timeout SECONDS] [--wait SECONDS] STATEMENT|-
//
// Runs a script of statements through the table engine, as the tool itself
// runs its statements, to look into settlement files.  The script (the
// argument, or standard input for "-") is cut into statements at ";" as the
// engine cuts it (tableaccess/SqlScript.h); they run in order on one
// connection.  Each statement with a result prints it through TableWriter
// (in tsv a line of field names, then one line per row), results parted by
// an empty line; a statement without a result prints nothing.  The first
// engine failure prints the engine's message and ends the run with exit 1;
// the statements after it do not run.  Ctrl+C, or the end of --timeout,
// stops the running statement: "прервано", exit 130.  A statement that
// only reads holds its tables' shared locks while it runs and its result
// is printed (tableaccess/TableReadLock.h), so that it never reads a table
// half written: a table another program writes is waited for up to --wait
// seconds, then it is busy ("таблица занята", exit 1).
//
// Parameters: NAME=VALUE binds text, NAME:n=VALUE a number ("12.5"),
// NAME:d=VALUE a date ("05.03.2003"), NAME:null= a NULL; every statement
// that names a parameter gets its value.  Texts given in UTF-8 are
// converted to Windows-1251; with --raw the script, parameters and printed
// values are bytes passed as they are.
#include "ExceptUnit/ExceptUnit.h"
#include "Utils/Convert.h"
#include "Utils/Platform.h"
#include "Utils/Text1251.h"
#include "batch/BatchCommon.h"
#include "batch/InterruptWatch.h"
#include "batch/TableWriter.h"
#include "tableaccess/Query.h"
#include "tableaccess/SqlScript.h"
#include "tableaccess/TableReadLock.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

namespace rts::batch {
namespace {

struct SqlOptions {
  std::string dir;
  std::vector<std::string> params;
  OutputOptions output;
  double timeout = 0;
  double wait = 0;
  std::string statement;
};

// Binds one --param; false with a message on stderr when it is malformed.
bool BindParam(TQuery& q, const std::string& param, bool raw) {
  const size_t eq = param.find('=');
  if (eq == std::string::npos || eq == 0) {
    std::fprintf(stderr, "--param %s: ожидается ИМЯ=ЗНАЧЕНИЕ\n", param.c_str());
    return false;
  }
  std::string name = param.substr(0, eq);
  const std::string value = raw ? param.substr(eq + 1) : ArgText(param.substr(eq + 1));
  std::string kind = "t";
  if (const size_t colon = name.find(':'); colon != std::string::npos) {
    kind = name.substr(colon + 1);
    name.erase(colon);
  }
  if (!raw) name = ArgText(name);
  if (kind == "t") {
    q.SetParamText(name, value);
  } else if (kind == "n") {
    double v = 0;
    if (!TryTextToNumber(value, v)) {
      std::fprintf(stderr, "--param %s: '%s' не является числом\n", param.c_str(), param.c_str() + eq + 1);
      return false;
    }
    q.SetParamNumber(name, v);
  } else if (kind == "d") {
    Date d;
    if (!TryTextToDate(value, d)) {
      std::fprintf(stderr, "--param %s: '%s' не является датой\n", param.c_str(), param.c_str() + eq + 1);
      return false;
    }
    q.SetParamDate(name, d);
  } else if (kind == "null") {
    q.SetParamNull(name);
  } else {
    std::fprintf(stderr, "--param %s: вид после ':' бывает t, n, d или null\n", param.c_str());
    return false;
  }
  return true;
}

// The script as the engine gets it: the argument, or all of standard input
// for "-"; converted from UTF-8 unless raw.
std::string ScriptText(const SqlOptions& o) {
  std::string text = o.statement;
  if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), {});
  return o.output.raw ? text : ArgText(text);
}

// The tables of the statement just prepared held for reading when it only
// reads (the connection's tables: those it names are among them); nothing
// when it writes, since its own writes would wait for its own locks (the
// engine locks what a statement writes).
std::vector<dbf::TableReadLock> HoldForReading(const TQuery& q, double waitSeconds) {
  std::vector<dbf::TableReadLock> held;
  if (!q.PreparedReadsOnly()) return held;
  for (const TQuery::AttachedTable& t : q.AttachedTables()) held.emplace_back(t.osPath, t.name, waitSeconds);
  return held;
}

// False, with the message said, when --dir names no folder: a statement
// would otherwise find no table there, or, creating one, fail late.  `dir`
// is the folder's name as the engine takes it, `typed` as it was typed.
bool FolderExists(const std::string& dir, const std::string& typed) {
  if (dir.empty()) return true;
  platform::FileStatus status;
  if (const int error = platform::StatusOf(OsFileName(dir), status)) {
    std::fprintf(stderr, "--dir %s: %s\n", typed.c_str(),
                 error == ENOENT ? "папка не существует" : platform::ErrorText(error).c_str());
    return false;
  }
  if (status.kind != platform::FileKind::Directory) {
    std::fprintf(stderr, "--dir %s: не папка\n", typed.c_str());
    return false;
  }
  return true;
}

int RunScript(const SqlOptions& o) {
  const std::string dir = o.output.raw ? o.dir : ArgText(o.dir);
  if (!FolderExists(dir, o.dir)) return kFailed;
  TQuery q;
  q.SetDatabaseName(dir);
  for (const auto& p : o.params)
    if (!BindParam(q, p, o.output.raw)) return kUsage;
  const std::vector<SqlStatement> statements = SplitSqlScript(ScriptText(o));
  if (statements.empty()) {
    std::fprintf(stderr, "Нет ни одного оператора SQL\n");
    return kFailed;
  }
  TableWriter out(stdout, o.output);
  InterruptWatch watch([&q] { q.Interrupt(); }, o.timeout);
  auto interrupted = [&out] {
    out.Flush();
    std::fprintf(stderr, "прервано\n");
    return static_cast<int>(kInterrupted);
  };
  for (size_t i = 0; i < statements.size(); ++i) {
    if (watch.Fired()) return interrupted();
    try {
      q.SetSQL(statements[i].text);
      q.Prepare();
      const std::vector<dbf::TableReadLock> held = HoldForReading(q, o.wait);
      if (q.Execute()) PrintResult(q, out);
      else q.Close();
    } catch (const EDatabaseError& e) {
      if (watch.Fired()) return interrupted();
      out.Flush();
      if (statements.size() > 1) std::fprintf(stderr, "оператор %zu: ", i + 1);
      std::fprintf(stderr, "%s\n", FailureText(e).c_str());
      return kFailed;
    }
  }
  return kDone;
}

RTS_BATCH_COMMAND(Command{
    60, "sql",
    "выполнить операторы SQL над таблицами dBASE папки",
    [](CLI::App& sub, Globals&) -> std::function<int()> {
      auto o = std::make_shared<SqlOptions>();
      sub.footer(
          "Операторы разделяются знаком \";\" (кроме \";\" в кавычках, комментариях и теле\n"
          "CREATE TRIGGER) и выполняются по порядку на одном соединении; таблица - это\n"
          "файл ИМЯ.DBF в папке. Результат каждого оператора печатается (в tsv строка\n"
          "имён полей, затем строки), результаты разделены пустой строкой; в json\n"
          "каждый результат - свой массив. На первой ошибке движка её текст печатается,\n"
          "следующие операторы не выполняются (код 1). Ctrl+C или истечение --timeout\n"
          "прерывает выполняемый оператор: \"прервано\", код 130. Пока таблицу пишет\n"
          "другая программа (экспорт), читающий её оператор не выполняется:\n"
          "\"таблица занята\", код 1; --wait ждёт, пока запись кончится.\n"
          "\n"
          "Примеры:\n"
          "  rtsbatch sql --dir /srv/drs 'select CLIENTID, sum(QTY) from OUT\n"
          "      group by CLIENTID'\n"
          "  rtsbatch sql --param c=1500 'select * from OUT where CLIENTID=:c' \\\n"
          "      --format json\n"
          "  rtsbatch sql --timeout 60 - < check.sql");
      sub.add_option("--dir", o->dir, "папка таблиц (по умолчанию текущая)")->type_name("DIR");
      sub.add_option("--param", o->params,
                     "параметр :NAME операторов: NAME=ТЕКСТ,\n"
                     "NAME:n=ЧИСЛО, NAME:d=ДД.ММ.ГГГГ или NAME:null=;\n"
                     "можно повторять")
          ->type_name("NAME=VALUE");
      o->output.Add(sub,
                    "операторы, параметры и значения - байты\n"
                    "Windows-1251 как есть; только с tsv и csv");
      sub.add_option("--timeout", o->timeout,
                     "прервать работу через столько секунд\n"
                     "(как Ctrl+C: \"прервано\", код 130)")
          ->type_name("SECONDS")
          ->check(CLI::Validator(
              [](std::string& text) -> std::string {
                double v = 0;
                return TryTextToNumber(text, v) && v > 0 ? "" : "нужно число секунд больше нуля";
              },
              ""));
      AddWaitOption(sub, o->wait);
      sub.add_option("STATEMENT", o->statement,
                     "операторы SQL через \";\"; \"-\" - прочитать их\n"
                     "со стандартного ввода")
          ->required();
      return [o] {
        if (!o->output.Usable()) return static_cast<int>(kUsage);
        return RunScript(*o);
      };
    }});

}  // namespace
}  // namespace rts::batch
