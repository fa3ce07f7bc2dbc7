// The trade report reader on any bytes as a report file, then the selection
// and the export lines built from what it read.
//
// The reader takes a fast road for plain lines and reads a larger file in
// two halves at once; the rows it gives must be those of the rules taken
// one step at a time (every line ends at LF, CRs dropped, a Ctrl-Z that
// begins a line ends the file, the header skipped, short and blank lines
// dropped, NULs removed, tab runs made one tab, then AddTradeLine).
//
// A file that begins as a gzip file or a zip archive is a packed report:
// it must either read or be refused as damaged (std::runtime_error), then
// with no rows left, and without a descriptor left open.
//
// The header line, which the reader skips, carries the selection for the
// rest: TAB-separated, the trade date, the lower and upper account bounds,
// the export options ("S" squeeze by client, "M" merge order fills) and
// then lines of the substitution list.  Marked rows must keep the
// selection's promises: a client that begins with a digit, its padded
// account within the bounds given, and, with a lower bound, the trade date.
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "RTS/Export.h"
#include "RTS/ExportLines.h"
#include "RTS/PackedReport.h"
#include "RTS/ReplaceList.h"
#include "RTS/ReportReader.h"
#include "RTS/Selection.h"
#include "RTS/TradeTable.h"
#include "Utils/Convert.h"
#include "Utils/Utils.h"

namespace {

using namespace rts;

// A kept line cleaned as the rules say.
bool CleanLine(std::string& line) {
  if (line.size() <= 2) return false;
  std::string out;
  for (char c : line) {
    if (c == '\0') continue;
    if (c == '\t' && !out.empty() && out.back() == '\t') continue;
    out.push_back(c);
  }
  line.swap(out);
  return line.size() >= 2 && !IsBlank(line);
}

// The rows the report's bytes give, one rule at a time; `header` gets the
// first line.
void ReferenceRead(std::string_view bytes, TradeTable& table, std::string& header) {
  bool first = true;
  size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1a') {
    const size_t lf = bytes.find('\n', at);
    const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string line;
    for (size_t i = at; i < end; ++i)
      if (bytes[i] != '\r') line.push_back(bytes[i]);
    at = end + 1;
    if (first) {
      header = std::move(line);
      first = false;
      continue;
    }
    if (CleanLine(line)) AddTradeLine(line, table);
  }
}

void CheckSameRows(const TradeTable& got, const TradeTable& want) {
  FUZZ_CHECK(got.RowCount() == want.RowCount(),
             std::to_string(got.RowCount()) + " rows, by the rules " + std::to_string(want.RowCount()));
  for (size_t r = 1; r <= want.RowCount(); ++r)
    for (int c = 0; c < kTradeColumns; ++c)
      FUZZ_CHECK(got.Cell(r, c) == want.Cell(r, c),
                 "row " + std::to_string(r) + " column " + std::to_string(c));
}

void CheckMarks(const TradeTable& table, const MarkedList& marked, const SelectionInputs& in) {
  const bool haveMin = !IsBlank(in.minClient), haveMax = !IsBlank(in.maxClient);
  Date day;
  const bool haveDay = TryTextToDate(in.tradeDate, day);
  size_t seen = 0;
  for (size_t r = marked.NextMarkedRow(0); r != 0; r = marked.NextMarkedRow(r)) {
    ++seen;
    FUZZ_CHECK(r >= 1 && r <= table.RowCount(), "row " + std::to_string(r));
    const std::string_view client = table.Cell(r, Client);
    FUZZ_CHECK(!client.empty() && client[0] >= '0' && client[0] <= '9', "row " + std::to_string(r));
    FUZZ_CHECK(haveMin || haveMax, "row " + std::to_string(r) + " marked without bounds");
    if (haveMin) {
      FUZZ_CHECK(haveDay, "row " + std::to_string(r) + " marked without a trade date");
      std::string cell(table.Cell(r, TradeDate));
      ReplaceChar(cell, '/', '.');
      Date rowDay;
      FUZZ_CHECK(TryTextToDate(cell, rowDay) && rowDay == day, "row " + std::to_string(r));
      FUZZ_CHECK(PaddedAccount(client) >= PaddedBound(in.minClient), "row " + std::to_string(r));
    }
    if (haveMax) FUZZ_CHECK(PaddedAccount(client) <= PaddedBound(in.maxClient), "row " + std::to_string(r));
  }
  FUZZ_CHECK(seen == marked.Count(), "marked count");
  FUZZ_CHECK(marked.Entries().size() == marked.Count(), "marked entries");
}

bool IsPacked(const std::string& path) {
  platform::File file;
  return file.OpenToRead(path) == 0 && DetectPacking(file, path) != ReportPacking::Plain;
}

}  // namespace

RTS_FUZZ_TARGET(ReportReader)(const uint8_t* data, size_t size) {
  fuzz::Quiet();
  const std::string_view bytes = fuzz::Bytes(data, size);
  TradeTable want;
  std::string header;
  ReferenceRead(bytes, want, header);

  TradeTable table;
  const fuzz::MemFile file(data, size);
  const size_t open = fuzz::OpenDescriptors();
  if (IsPacked(file.Path())) {
    try {
      FUZZ_CHECK(ReadTradeReport(file.Path(), table), "the file was not found");
    } catch (const std::runtime_error&) {
      FUZZ_CHECK(table.RowCount() == 0, "rows left from a damaged file");
    }
    FUZZ_CHECK(fuzz::OpenDescriptors() == open, "the report left open");
    return 0;
  }
  FUZZ_CHECK(ReadTradeReport(file.Path(), table), "the file was not found");
  // A plain report stays open while rows point into it, and only then.
  FUZZ_CHECK(fuzz::OpenDescriptors() == open + (table.Source() ? 1 : 0), "the report left open");
  CheckSameRows(table, want);

  // The selection, from the header's fields.
  const std::vector<std::string> fields = fuzz::Split(header, '\t');
  auto field = [&fields](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
  const SelectionInputs in{field(0), field(1), field(2)};
  const std::string options = field(3);
  ReplaceLists lists;
  lists.BuildFromLines(std::vector<std::string>(fields.begin() + std::min<size_t>(4, fields.size()), fields.end()));
  MarkedList marked;
  MarkFlags flags;
  MarkTrades(table, in, lists, marked, flags);
  FinishOpen(table, marked, flags);
  CheckMarks(table, marked, in);
  for (size_t r = 1; r <= table.RowCount() && r <= 64; ++r) IsGroupedRow(table, r);

  // The export lines of the marked rows.
  ExportInputs ex;
  ex.tradeDate = in.tradeDate;
  ex.brokerAcc = "0001";
  ex.writeMode = WriteMode::FromStart;
  ex.squeezeClient = options.find('S') != std::string::npos;
  ex.mergeOrders = options.find('M') != std::string::npos;
  try {
    ExportList list = BuildExportList(table, marked, ex);
    FUZZ_CHECK(list.Count() <= marked.Count(), "more export lines than marked rows");
    if (ex.squeezeClient) SqueezeByClient(list);
    for (size_t i = 0; i < list.Count(); ++i) list.Line(i);
  } catch (const EConvertError&) {
    // A cell that is no number, or a trade date that is none: the
    // operator's message.
  } catch (const std::runtime_error&) {
    // A total quantity of 0 in a merged order.
  }
  return 0;
}
