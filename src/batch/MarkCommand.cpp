// rtsbatch mark REPORT [--date D] [--min A] [--max B] [--replace-list FILE]
// [--format F] [--raw]: the rows after substitution, each with its mark
// (in tsv "*" or nothing, then a TAB); the status texts go to standard
// error.
#include <memory>

#include "RTS/ReportReader.h"
#include "batch/BatchCommon.h"
#include "settings/IniFile.h"

namespace rts::batch {
namespace {

struct MarkOptions {
  std::string report;
  SelectionOptions selection;
  OutputOptions output;
};

RTS_BATCH_COMMAND(Command{
    20, "mark",
    "прочитать отчёт, подставить счета и отметить сделки",
    [](CLI::App& sub, Globals& globals) -> std::function<int()> {
      auto o = std::make_shared<MarkOptions>();
      sub.footer(
          "Печатает строки сделок после подстановки, каждую с отметкой: в tsv \"*\"\n"
          "у отмеченной (пусто у прочих) и TAB перед 15 полями; в csv и json поле\n"
          "Marked. Строки состояния (\"Всего N сделок\", \"Отмеченных  сделок: N\")\n"
          "идут в стандартный поток ошибок.\n"
          "\n"
          "Пример:\n"
          "  rtsbatch mark REPORT.TXT --date 05.03.2003 --min 1000 --max 2000 \\\n"
          "      --replace-list REPLACE.TXT --format json");
      sub.add_option("REPORT", o->report, "файл отчёта о сделках")->required();
      o->selection.Add(sub);
      o->output.Add(sub);
      return [o, &globals] {
        if (!o->output.Usable()) return static_cast<int>(kUsage);
        BatchPresenter presenter(globals.yes);
        IniFile ini(globals.SettingsFile());
        MarkedReport r;
        OpenMarkedReport(o->report, o->selection, ini, globals.quiet, r);
        if (!r.opened.found) return static_cast<int>(kFailed);
        PrintRows(stdout, r.table, o->output, &r.marked);
        RequireReportUnchanged(r.table);
        return ExitCodeOf(presenter);
      };
    }});

}  // namespace
}  // namespace rts::batch
