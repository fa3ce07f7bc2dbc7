// rtsbatch export REPORT [--out FILE] [--date D] [--min A] [--max B]
// [--broker C] [--mode new|append] [--squeeze-client] [--merge-orders]
// [--replace-list FILE] [--yes]: the selection and then the export of the
// window, with the same questions and messages, the inserts counted on a
// terminal; ends by printing the output table's record count.  Ctrl+C or
// SIGTERM stops the export between two records, as the window's "Отмена"
// does: "прервано: записано N из M записей", exit code 130.
#include <cstdio>
#include <memory>

#include "RTS/Export.h"
#include "RTS/ReportReader.h"
#include "RTS/Journal.h"
#include "RTS/ReplaceList.h"
#include "batch/BatchCommon.h"
#include "batch/InterruptWatch.h"
#include "batch/TerminalProgress.h"
#include "settings/IniFile.h"
#include "settings/StoredControls.h"

namespace rts::batch {
namespace {

struct ExportOptions {
  std::string report;
  SelectionOptions selection;
  ExportTableOptions table;
  std::optional<std::string> mode;
};

// The export's progress display, stopped by an interrupt: the next step
// after Ctrl+C or SIGTERM throws EProgressInterrupted, as the window's
// "Отмена" throws its cancel.
class InterruptibleProgress : public ProgressSink {
 public:
  explicit InterruptibleProgress(ProgressSink& shown) : shown_(shown) {}
  void Start(const std::string& caption, const std::vector<std::string>& steps) override {
    StopWhenInterrupted(0);
    shown_.Start(caption, steps);
  }
  void UpdateStep(int stepIndex, int position, int total) override {
    shown_.UpdateStep(stepIndex, position, total);
    StopWhenInterrupted(position);
  }
  void Finish() override { shown_.Finish(); }

 private:
  void StopWhenInterrupted(int position) {
    if (watch_.Fired()) throw EProgressInterrupted("прервано", "Экспорт данных", position);
  }

  ProgressSink& shown_;
  InterruptWatch watch_{[] {}, 0, true};
};

// --mode, else the stored mode.
WriteMode WriteModeOf(const ExportOptions& o, const IniFile& ini) {
  if (o.mode) return *o.mode == "new" ? WriteMode::FromStart : WriteMode::Append;
  return WriteModeOfIndex(ini.ReadInteger(stored::kSection, stored::kWriteMode, -1));
}

RTS_BATCH_COMMAND(Command{
    30, "export",
    "отметить сделки и выгрузить их в таблицу для ДРС",
    [](CLI::App& sub, Globals& globals) -> std::function<int()> {
      auto o = std::make_shared<ExportOptions>();
      sub.footer(
          "Делает то же, что кнопки \"Показать/обновить\" и \"Экспорт\" окна: читает\n"
          "и отмечает сделки, создаёт, очищает или дополняет выходную таблицу dBASE,\n"
          "записывает по записи на строку экспорта и печатает число записей таблицы.\n"
          "Вопросы окна печатаются с ответом: \"Да\" с --yes, иначе \"Нет\" (и код 3).\n"
          "Незаданные параметры берутся из файла настроек, как их сохранило окно.\n"
          "\n"
          "Пример (конец дня из cron; ненулевой код останавливает сценарий):\n"
          "  rtsbatch export /srv/in/REPORT.TXT --out /srv/drs/OUT.DBF \\\n"
          "      --date \"$(date +%d.%m.%Y)\" --min 1000 --max 2000 --broker BR01 \\\n"
          "      --mode new --yes --quiet");
      sub.add_option("REPORT", o->report, "файл отчёта о сделках")->required();
      o->table.AddTable(sub);
      sub.add_option("--mode", o->mode,
                     "режим записи в существующую таблицу: new -\n"
                     "\"Сначала\", append - \"Дозапись\" (по умолчанию\n"
                     "сохранённый " + std::string(stored::kWriteMode) + ")")
          ->type_name("MODE")
          ->check(CLI::IsMember({"new", "append"}).description(""));
      o->table.AddLines(sub);
      sub.add_flag("--yes", globals.yes, "отвечать на вопросы \"Да\"");
      o->selection.Add(sub);
      sub.add_flag("--raw")->description(
          "не действует (export не печатает ячеек);\n"
          "принимается ради старых сценариев");
      return [o, &globals] {
        BatchPresenter presenter(globals.yes);
        IniFile ini(globals.SettingsFile());
        ExportInputs in;
        o->table.Fill(in, ini);
        in.writeMode = WriteModeOf(*o, ini);
        MarkedReport r;
        try {
          OpenMarkedReport(o->report, o->selection, ini, globals.quiet, r);
        } catch (const std::exception& e) {
          // The run failed before the export: journaled all the same.
          in.tradeDate = r.selection.tradeDate;
          JournalFailedExport({"rtsbatch", ArgText(o->report), r.selection, r.listSha256}, in, e.what());
          throw;
        }
        in.tradeDate = r.selection.tradeDate;

        const auto shown = MakeProgress(globals.quiet);
        InterruptibleProgress progress(*shown);
        const RunOrigin origin{"rtsbatch", ArgText(o->report), r.selection, r.listSha256};
        RequireReportUnchanged(r.table);
        try {
          const ExportResult result = JournaledExport(origin, r.table, r.marked, in, progress);
          RequireReportUnchanged(r.table);
          if (result.completed) {
            std::printf("%d\n", OutputRecordCount(result.table));
            std::fflush(stdout);
          }
        } catch (const ExportCancelled& e) {
          if (!e.interrupted) throw;
          shown->Finish();
          std::fprintf(stderr, "прервано: записано %zu из %zu записей\n", e.done.inserted, e.done.lines);
          return static_cast<int>(kInterrupted);
        }
        return ExitCodeOf(presenter);
      };
    }});

}  // namespace
}  // namespace rts::batch
