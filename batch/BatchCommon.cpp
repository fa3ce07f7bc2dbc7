/*
 * Helpers shared by the batch subcommands. ArgText turns command-line text into the Windows-1251
 * form that the controls hold, and OptionOrStored falls back to the main window's saved settings.
 * PrintRows and PrintResult write trade rows and query results as TAB-separated lines.
 * SelectionOptions registers the selection options on a subcommand and turns them into
 * SelectionInputs. OpenMarkedReport uses these to load the substitution list, open and mark a
 * report, and print its two status texts.
 */
#include "batch/BatchCommon.h"

#include <vector>

#include "RTS/ReplaceList.h"
#include "Utils/Text1251.h"
#include "settings/IniFile.h"
#include "tableaccess/Query.h"

namespace rts::batch {

namespace {

// Checks the lead-byte ranges (0xC0, 0xC1 and 0xF5 and above are refused) and that each
// continuation byte has the form 10xxxxxx. Pure ASCII passes, and since ASCII is the same in
// Windows-1251, the conversion leaves it unchanged.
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
      // A sequence cut short by the end of the text fails. For example, a lone 0xE0 as the last
      // byte is refused.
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
  return ValidUtf8(arg) ? Utf8ToCp1251(arg) : arg;
}

std::string OptionOrStored(const std::optional<std::string>& option, const IniFile& ini,
                           const char* key) {
  // An option that is given wins even when its value is empty.
  if (option) return ArgText(*option);
  return ini.ReadString("TRTSForm", key, "");
}

// Rows are numbered from 1. With a marked list, every line begins with TAB, and a marked row has
// '*' before that TAB. Output is collected into about 1 MiB at a time and written out once the
// buffer comes within 4096 bytes of that size.
void PrintRows(std::FILE* out, const TradeTable& table, bool raw, const MarkedList* marked) {
  std::string buf;
  buf.reserve(1 << 20);
  const size_t n = table.RowCount();
  for (size_t r = 1; r <= n; ++r) {
    if (marked) {
      if (marked->Contains(r)) buf.push_back('*');
      buf.push_back('\t');
    }
    for (int c = 0; c < kTradeColumns; ++c) {
      if (c) buf.push_back('\t');
      if (raw) buf.append(table.Cell(r, c));
      else buf.append(Cp1251ToUtf8(table.Cell(r, c)));
    }
    buf.push_back('\n');
    if (buf.size() >= (1 << 20) - 4096) {
      std::fwrite(buf.data(), 1, buf.size(), out);
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), out);
  std::fflush(out);
}

void PrintResult(std::FILE* out, TQuery& result, bool raw) {
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) text.push_back('\t');
      text.append(raw ? cells[i] : Cp1251ToUtf8(cells[i]));
    }
    text.push_back('\n');
    std::fwrite(text.data(), 1, text.size(), out);
  };
  line(result.FieldNames());
  // One vector of cells is reused for every row. It is sized from the field count, so every line
  // has the same number of cells as the name line.
  std::vector<std::string> cells(static_cast<size_t>(result.FieldCount()));
  for (; !result.Eof(); result.Next()) {
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = result.FieldText(static_cast<int>(i));
    line(cells);
  }
  std::fflush(out);
}

int ExitCodeOf(const BatchPresenter& presenter) {
  // A declined question takes precedence over an error that was shown.
  if (presenter.declined()) return kDeclined;
  if (presenter.errorShown()) return kFailed;
  return kDone;
}

void SelectionOptions::Add(CLI::App& sub) {
  sub.add_option("--date", date, "trade date, day.month.year (default: stored TorgDateEdit_Text)");
  sub.add_option("--min", min, "lowest client account (default: stored MinClientEdit_Text)");
  sub.add_option("--max", max, "highest client account (default: stored MaxClientEdit_Text)");
  sub.add_option("--replace-list", replaceList,
                 "substitution list, a Windows-1251 text file of one rule per line "
                 "(default: the ReplaceList section of the settings file)");
  sub.add_flag("--raw", raw, "write the cells' bytes as they are (Windows-1251)");
}

// replaceList and raw are not used here. OpenMarkedReport passes replaceList to LoadReplaceLists.
SelectionInputs SelectionOptions::Inputs(const IniFile& ini) const {
  SelectionInputs in;
  in.tradeDate = OptionOrStored(date, ini, "TorgDateEdit_Text");
  in.minClient = OptionOrStored(min, ini, "MinClientEdit_Text");
  in.maxClient = OptionOrStored(max, ini, "MaxClientEdit_Text");
  return in;
}

void OpenMarkedReport(const std::string& report, const SelectionOptions& options,
                      const IniFile& ini, MarkedReport& out) {
  ReplaceLists lists;
  LoadReplaceLists(ini, lists, options.replaceList);
  out.selection = options.Inputs(ini);
  // The report path goes through ArgText, so a UTF-8 argument is opened under its Windows-1251
  // name.
  out.opened = OpenReport(ArgText(report), out.selection, lists, out.table, out.marked);
  // The two status texts are printed however the opening went.
  std::fprintf(stderr, "%s\n%s\n", out.opened.status.total.c_str(), out.opened.status.marked.c_str());
}

}  // namespace rts::batch
