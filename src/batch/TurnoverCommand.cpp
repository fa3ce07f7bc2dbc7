// rtsbatch turnover [--out FILE] [--by security|client] [--format F]
// [--raw] [--wait SECONDS]: the turnover button of the window.  Computes the turnovers of
// the output table into ShOb.DBF (by security) or CLOb.DBF (by client
// account) of the current folder and prints the result in the order the
// window shows it (in tsv a line of field names, then one TAB-separated
// line per row).  The output
// table defaults to the stored OutFilenameEdit_Text, the mode to the stored
// OborotModeRadioGroup_ItemIndex; with no mode at all the command is a
// usage error.  Messages go to standard error as the window shows them; on
// a terminal the run's progress is drawn there too (not with --quiet).
// While an export writes the output table the run waits up to --wait
// seconds, then says the table is busy (exit 1), the result files as they
// were.
#include <cstdio>
#include <memory>

#include "RTS/Journal.h"
#include "RTS/Turnover.h"
#include "batch/BatchCommon.h"
#include "batch/TerminalProgress.h"
#include "settings/IniFile.h"
#include "settings/StoredControls.h"
#include "tableaccess/Query.h"

namespace rts::batch {
namespace {

struct TurnoverOptions {
  std::optional<std::string> out, by;
  OutputOptions output;
  double wait = 0;
};

// The display of a run: the result statement opened and printed.
class PrintedResult : public TurnoverDisplay {
 public:
  explicit PrintedResult(const OutputOptions& output) : output_(output) {}
  void Show(TurnoverMode mode, const std::string& folder) override {
    TQuery result;
    result.SetDatabaseName(folder);
    result.SetSQL(mode == TurnoverMode::BySecurity ? ChareOborotSQL : ClientOborotSQL);
    result.Open();
    TableWriter out(stdout, output_);
    PrintResult(result, out);
  }

 private:
  const OutputOptions& output_;
};

// --by, else the stored mode.
TurnoverMode ModeOf(const TurnoverOptions& o, const IniFile& ini) {
  if (o.by) return *o.by == "security" ? TurnoverMode::BySecurity : TurnoverMode::ByClient;
  return TurnoverModeOfIndex(ini.ReadInteger(stored::kSection, stored::kTurnoverMode, -1));
}

RTS_BATCH_COMMAND(Command{
    40, "turnover", "посчитать обороты выходной таблицы по ЦБ или счетам",
    [](CLI::App& sub, Globals& globals) -> std::function<int()> {
      auto o = std::make_shared<TurnoverOptions>();
      sub.footer(
          "Делает то же, что кнопка оборотов окна: группирует выходную таблицу по ЦБ\n"
          "(ShOb.DBF) или по счёту клиента и ЦБ (CLOb.DBF) в текущей папке, сводит\n"
          "купленное и проданное и печатает результат в порядке окна (в tsv строка\n"
          "имён полей, затем строки). Пока выходную таблицу пишет другая программа\n"
          "(экспорт), обороты не считаются: \"таблица занята\", код 1; --wait ждёт,\n"
          "пока запись кончится. ShOb.DBF и CLOb.DBF заменяются только готовой\n"
          "таблицей.\n"
          "\n"
          "Пример:\n"
          "  rtsbatch turnover --out /srv/drs/OUT.DBF --by client --format csv");
      sub.add_option("--out", o->out,
                     "выходная таблица dBASE (по умолчанию сохранённая\n" +
                         std::string(stored::kOutFileName) + ")")
          ->type_name("FILE");
      sub.add_option("--by", o->by,
                     "security - по ЦБ (ShOb.DBF), client - по счетам\n"
                     "(CLOb.DBF) (по умолчанию сохранённый\n" +
                         std::string(stored::kTurnoverMode) + ")")
          ->type_name("MODE")
          ->check(CLI::IsMember({"security", "client"}).description(""));
      AddWaitOption(sub, o->wait);
      o->output.Add(sub, "печатать байты значений как есть (Windows-1251);\n"
                         "только с tsv и csv");
      return [o, &globals] {
        if (!o->output.Usable()) return static_cast<int>(kUsage);
        IniFile ini(globals.SettingsFile());
        TurnoverInputs in;
        in.mode = ModeOf(*o, ini);
        if (in.mode == TurnoverMode::None) {
          std::fprintf(stderr,
                       "rtsbatch turnover: не задан режим: --by security или --by client\n"
                       "Справка: rtsbatch turnover --help\n");
          return static_cast<int>(kUsage);
        }
        in.outFileName = OptionOrStored(o->out, ini, stored::kOutFileName);
        in.waitSeconds = o->wait;
        BatchPresenter presenter(globals.yes);
        PrintedResult display(o->output);
        const auto progress = MakeProgress(globals.quiet);
        JournaledTurnover(RunOrigin{"rtsbatch", "", {}, ""}, in, display, progress.get());
        return ExitCodeOf(presenter);
      };
    }});

}  // namespace
}  // namespace rts::batch
