// rtsbatch read REPORT [--format F] [--raw]: the trade rows as the reader
// fills the grid.
#include <memory>

#include "RTS/ReportReader.h"
#include "batch/BatchCommon.h"

namespace rts::batch {
namespace {

struct ReadOptions {
  std::string report;
  OutputOptions output;
};

RTS_BATCH_COMMAND(Command{
    10, "read", "прочитать отчёт о сделках и напечатать его строки",
    [](CLI::App& sub, Globals& globals) -> std::function<int()> {
      // A shared_ptr keeps the options alive for the closure, which runs after this setup function
      // returns and after CLI11 has filled them.
      auto o = std::make_shared<ReadOptions>();
      sub.footer(
          "Печатает по строке на сделку: 15 полей Client, Operation, TradeDate, TradeTime,\n"
          "Transaction, SecurityCode, Price, Quantity, Amount, Currency, Counterparty,\n"
          "Status, Scheme, SettlementDate, Comment (в tsv без строки заголовка).\n"
          "\n"
          "Примеры:\n"
          "  rtsbatch read REPORT.TXT\n"
          "  rtsbatch read REPORT.TXT --format csv > trades.csv");
      sub.add_option("REPORT", o->report, "файл отчёта о сделках")->required();
      o->output.Add(sub);
      return [o, &globals] {
        // This is refused before the report is opened, so a bad --format/--raw pair costs no
        // reading.
        if (!o->output.Usable()) return static_cast<int>(kUsage);
        BatchPresenter presenter(globals.yes);
        TradeTable table;
        // When the report cannot be read, nothing is printed and the command ends with kFailed.
        if (!ReadReport(o->report, globals.quiet, table)) return static_cast<int>(kFailed);
        PrintRows(stdout, table, o->output);
        // This runs only after every row has been printed, against the same table that was read.
        RequireReportUnchanged(table);
        return ExitCodeOf(presenter);
      };
    }});

}  // namespace
}  // namespace rts::batch
