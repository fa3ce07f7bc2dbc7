// rtsbatch journal [--since DATE] [--format tsv|csv|json] [--raw]: lists
// the journal of runs (RTS/Journal.h), one row per export or turnover run,
// its keys as the field names (in tsv too, as the first line).
#include <cstdio>
#include <memory>

#include "RTS/Journal.h"
#include "RTS/JournalReader.h"
#include "Utils/Convert.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "batch/BatchCommon.h"

namespace rts::batch {
namespace {

// Filled by CLI11 while parsing; `since` stays empty unless --since is given.
struct JournalOptions {
  std::optional<std::string> since;
  OutputOptions output;
};

// DATE as the other commands take it (ДД.ММ.ГГГГ) or as the journal writes
// it (ГГГГ-ММ-ДД).
bool ParseSince(const std::string& text, Date& day) {
  // Only the journal's own form is read by position here: characters 0–3, 5–6 and 8–9 are year,
  // month and day. IsValidDate then refuses a day the month does not have. Any other text goes to
  // TryTextToDate.
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    day = Date{std::atoi(text.substr(0, 4).c_str()), std::atoi(text.substr(5, 2).c_str()),
               std::atoi(text.substr(8, 2).c_str())};
    return IsValidDate(day.year, day.month, day.day);
  }
  return TryTextToDate(text, day);
}

RTS_BATCH_COMMAND(Command{
    70, "journal", "показать журнал выгрузок и расчетов оборотов",
    [](CLI::App& sub, Globals& globals) -> std::function<int()> {
      // The options live in a shared_ptr because CLI11 fills them during parsing, and the returned
      // closure reads them after this setup function has returned.
      auto o = std::make_shared<JournalOptions>();
      sub.footer(
          "Журнал ведут окно и rtsbatch: каждая выгрузка и каждый расчет оборотов\n"
          "дописывают строку (объект JSON) в $XDG_STATE_HOME/rts/journal.jsonl\n"
          "(по умолчанию ~/.local/state/rts/journal.jsonl): когда, кто, программа,\n"
          "отчет и таблица с размером и SHA-256, дата и счета, лист подстановок,\n"
          "режим, записано и отвергнуто записей, итог.\n"
          "\n"
          "Пример:\n"
          "  rtsbatch journal --since 01.06.2024 --format csv");
      sub.add_option("--since", o->since, "только запуски с этой даты (ДД.ММ.ГГГГ или\nГГГГ-ММ-ДД)")
          ->type_name("DATE");
      o->output.Add(sub, "печатать байты значений как есть (Windows-1251);\n"
                         "только с tsv и csv");
      return [o, &globals] {
        // This is checked first, so --raw with json is refused before the journal is even read.
        if (!o->output.Usable()) return static_cast<int>(kUsage);
        std::optional<Date> since;
        if (o->since) {
          Date day;
          if (!ParseSince(*o->since, day)) {
            std::fprintf(stderr, "rtsbatch journal: --since: '%s' не дата\nСправка: rtsbatch journal --help\n",
                         o->since->c_str());
            return static_cast<int>(kUsage);
          }
          since = day;
        }
        BatchPresenter presenter(globals.yes);
        // The path is computed once here and used both for reading and in the messages about
        // unreadable lines.
        const std::string path = JournalPath();
        std::vector<size_t> skipped;
        // `skipped` receives the numbers of the lines ReadJournal could not read. Each is
        // reported, and the rows that were read still print.
        const std::vector<JournalRow> rows = ReadJournal(path, since, &skipped);
        for (size_t line : skipped)
          InfoMess("Строка " + std::to_string(line) + " журнала " + path + " не прочитана");
        std::vector<std::string> names;
        // The header comes from JournalKeys, and each row's values are written in the same
        // positional order. The `true` in BeginTable makes tsv print the header too.
        for (const std::string& k : JournalKeys()) names.push_back(k);
        TableWriter out(stdout, o->output);
        out.BeginTable(names, true);
        for (const JournalRow& row : rows) {
          for (const auto& v : row) {
            // Journal values are UTF-8 while TableWriter expects Windows-1251 bytes, so each value
            // is converted first. An absent value becomes Null: null in json, an empty cell in tsv
            // and csv.
            if (v) out.Text(Utf8ToCp1251(*v));
            else out.Null();
          }
          out.EndRow();
        }
        out.EndTable();
        // The presenter was created before reading began, so it is in place when skipped lines are
        // reported; ExitCodeOf turns it into the exit code.
        return ExitCodeOf(presenter);
      };
    }});

}  // namespace
}  // namespace rts::batch
