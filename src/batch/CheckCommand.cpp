// rtsbatch check REPORT [--out FILE] [--date D] [--min A] [--max B]
// [--broker C] [--squeeze-client] [--merge-orders] [--replace-list FILE]
// [--format text|json] [--wait SECONDS]: does the output table hold exactly what the report
// says?  Reads and marks the report as export does, builds the export's
// records with the export's own code and compares them with the table's
// (RTS/Reconcile.h).  Prints the summary and the differences, in Russian,
// or one JSON document (RTS/ReconcileReport.h), each difference as it is
// found.  Exit code 0 when they agree, 1 when they differ (or an error was
// shown), 2 on bad usage.  The table is read under its shared lock: while
// an export writes it the check waits up to --wait seconds, then says the
// table is busy (exit 1) and compares nothing.
#include <cstdio>
#include <memory>

#include "ExceptUnit/ExceptUnit.h"
#include "ExceptUnit/Headings.h"
#include "RTS/OutputTable.h"
#include "RTS/Reconcile.h"
#include "RTS/ReconcileReport.h"
#include "Utils/Text1251.h"
#include "batch/BatchCommon.h"
#include "settings/IniFile.h"
#include "tableaccess/EngineError.h"

namespace rts::batch {
namespace {

struct CheckOptions {
  std::string report;
  SelectionOptions selection;
  ExportTableOptions table;
  std::string format = "text";
  double wait = 0;
};

RTS_BATCH_COMMAND(Command{
    35, "check", "сверить выходную таблицу с отчетом",
    [](CLI::App& sub, Globals& globals) -> std::function<int()> {
      auto o = std::make_shared<CheckOptions>();
      sub.footer(
          "Строит записи так же, как \"Экспорт\" (те же дата, счета, лист подстановок,\n"
          "брокерский счет, объединение исполнений и сжатие по клиентам), и сравнивает\n"
          "их с записями таблицы: каких записей нет в таблице, какие в ней лишние и\n"
          "какие отличаются (с именами полей). Записи сопоставляются по CLIENTID,\n"
          "TICKER, OPERTYPE и SDEL, порядок записей в таблице не важен. Печатает\n"
          "итоги по счетам и по ЦБ (записи, количество, сумма) и расхождения.\n"
          "Пока таблицу пишет другая программа (экспорт), сверка не начинается:\n"
          "\"таблица занята\", код 1; --wait ждёт, пока запись кончится.\n"
          "Код завершения: 0 - таблица совпадает с отчетом, 1 - расходится.\n"
          "\n"
          "Пример:\n"
          "  rtsbatch check /srv/in/REPORT.TXT --out /srv/drs/OUT.DBF \\\n"
          "      --date 05.03.2003 --min 1000 --max 2000 --format json");
      sub.add_option("REPORT", o->report, "файл отчёта о сделках")->required();
      o->table.AddTable(sub);
      o->table.AddLines(sub);
      sub.add_option("--format", o->format, "text - текст для оператора (по умолчанию),\njson - один документ JSON")
          ->type_name("FORMAT")
          ->check(CLI::IsMember({"text", "json"}).description(""));
      o->selection.Add(sub);
      AddWaitOption(sub, o->wait);
      return [o, &globals] {
        BatchPresenter presenter(globals.yes);
        IniFile ini(globals.SettingsFile());
        MarkedReport r;
        OpenMarkedReport(o->report, o->selection, ini, globals.quiet, r);
        if (!r.opened.found) return static_cast<int>(kFailed);

        ExportInputs in;
        o->table.Fill(in, ini);
        in.tradeDate = r.selection.tradeDate;
        const std::string table = Cp1251ToUtf8(DeriveOutputTablePath(in.outFileName).path);
        // The result goes out as it is found: a table of a million
        // differences is never held.
        const WriteText out = [](std::string_view s) { std::fwrite(s.data(), 1, s.size(), stdout); };
        ReconciliationTextWriter text(table, o->report, out);
        ReconciliationJsonWriter json(table, o->report, out);
        DifferenceSink& sink = o->format == "json" ? static_cast<DifferenceSink&>(json) : text;
        NullProgress progress;
        ReconcileSummary result;
        try {
          const dbf::TableReadLock hold = HoldOutputTableForReading(DeriveOutputTablePath(in.outFileName), o->wait);
          result = CheckOutputTable(r.table, r.marked, in, sink, progress);
        } catch (const EDatabaseError& e) {
          ReportException(e, heading::kOpenFile);
          return static_cast<int>(kFailed);
        }
        if (o->format == "json") json.Finish();
        std::fflush(stdout);
        if (presenter.errorShown()) return static_cast<int>(kFailed);
        return static_cast<int>(result.Agree() ? kDone : kFailed);
      };
    }});

}  // namespace
}  // namespace rts::batch
