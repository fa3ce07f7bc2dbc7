/*
 * Implements the helpers the batch subcommands share: turning command-line texts into Windows-1251
 * control texts, choosing between an option and its stored settings value, registering the shared
 * CLI11 options, printing trade rows and query results through TableWriter, and reading a report
 * with the window's selection and substitution lists. The option structs are filled by their Add
 * functions while the command line is set up. Fill and Inputs read them only when the action runs,
 * once the settings file is open. OpenMarkedReport checks the client bounds before any reading
 * starts.
 */
#include "batch/BatchCommon.h"

#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "RTS/Journal.h"
#include "RTS/ReplaceList.h"
#include "RTS/ReportReader.h"
#include "Utils/Convert.h"
#include "Utils/Text1251.h"
#include "batch/TerminalProgress.h"
#include "settings/IniFile.h"
#include "settings/StoredControls.h"
#include "tableaccess/Query.h"

namespace rts::batch {

namespace {

// Checks lead bytes and continuation bytes only: 0xC0, 0xC1 and 0xF5..0xFF are rejected as leads,
// and each continuation byte must match 10xxxxxx. For example, 0xD0 0x9F has lead 0xD0, so one
// more byte is expected; 0x9F & 0xC0 is 0x80, so the pair passes and i advances by 2.
bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t more;
    if (c < 0x80) more = 0;
    else if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c >= 0xE0 && c <= 0xEF) more = 2;
    else if (c >= 0xF0 && c <= 0xF4) more = 3;
    else return false;
    for (size_t k = 1; k <= more; ++k) {
      // A sequence cut short by the end of the string fails here instead of reading past the end.
      if (i + k >= s.size()) return false;
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

std::string ArgText(const std::string& arg) {
  // Windows-1251 text with a byte of 0xC2 or above followed by a byte that is not a continuation
  // byte fails the check, so it is passed through unchanged.
  return ValidUtf8(arg) ? Utf8ToCp1251(arg) : arg;
}

std::string OptionOrStored(const std::optional<std::string>& option, const IniFile& ini,
                           const char* key) {
  // An option given with an empty value still wins over the stored value, because only absence of
  // the option falls back to the settings file.
  if (option) return ArgText(*option);
  return ini.ReadString(stored::kSection, key, "");
}

const char* const kTradeFieldNames[kTradeColumns] = {
    "Client", "Operation",    "TradeDate", "TradeTime", "Transaction", "SecurityCode", "Price",  "Quantity",
    "Amount", "Currency", "Counterparty", "Status",    "Scheme",      "SettlementDate", "Comment"};

// Rows 1024, 2048 and so on trigger the check, so a table of fewer than 1024 rows is never
// rechecked while printing.
constexpr size_t kRowsBetweenLooks = 1024;

void PrintRows(std::FILE* out, const TradeTable& table, const OutputOptions& output,
               const MarkedList* marked) {
  TableWriter w(out, output);
  std::vector<std::string> names;
  // The flag column comes first, matching the Flag call that precedes each row's cells.
  if (marked) names.push_back("Marked");
  names.insert(names.end(), std::begin(kTradeFieldNames), std::end(kTradeFieldNames));
  w.BeginTable(names, false);
  const size_t n = table.RowCount();
  // Rows are 1-based, as both Cell and MarkedList::Contains take them.
  for (size_t r = 1; r <= n; ++r) {
    // A report changed under the rows stops the printing (a look at the
    // file now and then costs nothing beside the printing).
    if (r % kRowsBetweenLooks == 0) RequireReportUnchanged(table);
    if (marked) w.Flag(marked->Contains(r));
    for (int c = 0; c < kTradeColumns; ++c) w.Text(table.Cell(r, c));
    w.EndRow();
  }
  w.EndTable();
}

void PrintResult(TQuery& result, TableWriter& out) {
  out.BeginTable(result.FieldNames(), true);
  const int n = result.FieldCount();
  // The loop starts from the result's current row, so rows already consumed by the caller are not
  // printed.
  for (; !result.Eof(); result.Next()) {
    for (int i = 0; i < n; ++i) {
      if (result.FieldIsNull(i)) out.Null();
      else out.Text(result.FieldText(i));
    }
    out.EndRow();
  }
  out.EndTable();
}

void AddWaitOption(CLI::App& sub, double& seconds) {
  sub.add_option("--wait", seconds,
                 "ждать столько секунд, пока таблицу пишет другая\n"
                 "программа (по умолчанию 0: сразу \"таблица занята\",\n"
                 "код 1)")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            double v = 0;
            // CLI11 treats an empty return as accepted: "2.5" passes, while "-1" and "abc" get the
            // message.
            return TryTextToNumber(text, v) && v >= 0 ? "" : "нужно число секунд, не меньше нуля";
          },
          ""));
}

int ExitCodeOf(const BatchPresenter& presenter) {
  // A refusal is checked first, so a run that was both declined and showed an error exits with
  // kDeclined.
  if (presenter.declined()) return kDeclined;
  if (presenter.errorShown()) return kFailed;
  return kDone;
}

namespace {

// A flag given on the command line, or else the stored state of the check
// box `key` in the TRTSForm section of the settings file.
bool FlagOrStored(const CLI::Option* flag, const IniFile& ini, const char* key) {
  // An absent flag falls back to the stored value, so the command line can only switch the option
  // on.
  if (flag->count() > 0) return true;
  return ini.ReadBool(stored::kSection, key, false);
}

}  // namespace

void ExportTableOptions::AddTable(CLI::App& sub) {
  sub.add_option("--out", out,
                 "выходная таблица dBASE (по умолчанию сохранённая\n" +
                     std::string(stored::kOutFileName) + ")")
      ->type_name("FILE");
  sub.add_option("--broker", broker,
                 "код брокерского счёта (по умолчанию сохранённый\n" +
                     std::string(stored::kBrokerAcc) + ")")
      ->type_name("CODE");
}

void ExportTableOptions::AddLines(CLI::App& sub) {
  squeezeClient = sub.add_flag("--squeeze-client")->description(
      "сжать строки по клиентам (по умолчанию\n"
      "сохранённый " + std::string(stored::kSqueezeClient) + ")");
  mergeOrders = sub.add_flag("--merge-orders")->description(
      "объединить исполнения одной заявки (по умолчанию\n"
      "сохранённый " + std::string(stored::kMergeOrders) + ")");
}

void ExportTableOptions::Fill(ExportInputs& in, const IniFile& ini) const {
  in.outFileName = OptionOrStored(out, ini, stored::kOutFileName);
  in.brokerAcc = OptionOrStored(broker, ini, stored::kBrokerAcc);
  // Needs AddLines to have run first, because FlagOrStored dereferences these option pointers.
  in.squeezeClient = FlagOrStored(squeezeClient, ini, stored::kSqueezeClient);
  in.mergeOrders = FlagOrStored(mergeOrders, ini, stored::kMergeOrders);
}

void SelectionOptions::Add(CLI::App& sub) {
  sub.add_option("--date", date,
                 "дата торгов, ДД.ММ.ГГГГ (по умолчанию сохранённая\n" +
                     std::string(stored::kTradeDate) + ")")
      ->type_name("DATE");
  sub.add_option("--min", min,
                 "нижняя граница счёта клиента (по умолчанию\n"
                 "сохранённая " + std::string(stored::kMinClient) + ")")
      ->type_name("ACCOUNT");
  sub.add_option("--max", max,
                 "верхняя граница счёта клиента (по умолчанию\n"
                 "сохранённая " + std::string(stored::kMaxClient) + ")")
      ->type_name("ACCOUNT");
  sub.add_option("--replace-list", replaceList,
                 "лист подстановок: текстовый файл Windows-1251,\n"
                 "одно правило в строке (по умолчанию секция\n"
                 "ReplaceList файла настроек)")
      ->type_name("FILE");
}

SelectionInputs SelectionOptions::Inputs(const IniFile& ini) const {
  SelectionInputs in;
  in.tradeDate = OptionOrStored(date, ini, stored::kTradeDate);
  in.minClient = OptionOrStored(min, ini, stored::kMinClient);
  in.maxClient = OptionOrStored(max, ini, stored::kMaxClient);
  return in;
}

namespace {

// The display of a report's reading: KiB counted, shown in MB.
std::unique_ptr<ProgressSink> ReadingProgress(const std::string& report, bool quiet) {
  // Progress is counted in KiB, so 1024 units make one MB on the display.
  auto progress = MakeProgress(quiet, ProgressUnits{"МБ", 1024});
  progress->Start("Чтение " + report, {"Чтение"});
  return progress;
}

}  // namespace

void OpenMarkedReport(const std::string& report, const SelectionOptions& options,
                      const IniFile& ini, bool quiet, MarkedReport& out) {
  ReplaceLists lists;
  // The lists and their hash are set before the bound check can throw, so a caller catching that
  // failure still has listSha256.
  LoadReplaceLists(ini, lists, options.replaceList);
  out.listSha256 = ListSha256(lists);
  out.selection = options.Inputs(ini);
  // The window's bound fields take digits only (BoundTextAccepted); a bound
  // given here is held to the same rule before anything is read.
  for (const std::string* bound : {&out.selection.minClient, &out.selection.maxClient})
    if (!BoundTextAccepted(*bound))
      throw std::runtime_error("Граница счета клиента '" + Cp1251ToUtf8(*bound) + "': Допустимы только цифры!!!");
  {
    auto progress = ReadingProgress(report, quiet);
    out.opened = OpenReport(ArgText(report), out.selection, lists, out.table, out.marked, progress.get());
    progress->Finish();
  }
  if (!quiet) std::fprintf(stderr, "%s\n%s\n", out.opened.status.total.c_str(), out.opened.status.marked.c_str());
}

bool ReadReport(const std::string& report, bool quiet, TradeTable& table) {
  auto progress = ReadingProgress(report, quiet);
  // Finish runs whether or not the file was found, so the progress line is closed in both cases.
  const bool found = ReadTradeReport(ArgText(report), table, progress.get());
  progress->Finish();
  return found;
}

}  // namespace rts::batch
