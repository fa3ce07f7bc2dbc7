/*
 * Turns a reconciliation result into operator output in UTF-8: fixed-width text lines,
 * one-line-per-item strings for a proportional font, or one JSON document, with Windows-1251
 * record values converted. The two writers are DifferenceSinks that push each piece through a
 * WriteText callback as it arrives. The text writer emits whole lines. The JSON writer tracks
 * which array is open (section_) and whether it holds an element yet (first_), so it can open
 * missing, extra and changed in that order, and Finish must follow the last difference. Kept
 * results are replayed through the same writers into a collected string, so streamed and kept
 * output match.
 */
#include "RTS/ReconcileReport.h"

#include <algorithm>

#include "Utils/Text1251.h"

namespace rts {

namespace {

namespace of = out_field;

// The least decimals the texts show: those the system always showed.
constexpr int kQuantityTextDecimals = 1;
// minDecimals is the least number of decimals a figure's text shows; the texts use these defaults,
// while TotalsJson passes 0 for JSON.
constexpr int kAmountTextDecimals = 2;

std::string QuantityText(const ExactSum& s, int minDecimals = kQuantityTextDecimals) {
  return s.Text(kQuantityScale, minDecimals);
}
std::string AmountText(const ExactSum& s, int minDecimals = kAmountTextDecimals) { return s.Text(kAmountScale, minDecimals); }

// A NULL field prints as the word NULL; other values are converted from Windows-1251.
std::string Shown(const std::optional<std::string>& v) { return v ? Cp1251ToUtf8(*v) : "NULL"; }

// The values the view shows, "CLIENTID 1001, TICKER ...".
std::string Values(const OutRecord& r) {
  std::string s;
  for (size_t i = 0; i < of::kCount; ++i) {
    // Fields the export leaves empty are skipped here, while ValuesJson writes all of the fields.
    if (LeftEmptyByExport(i)) continue;
    s += (s.empty() ? "" : ", ") + std::string(OutputTableFields[i].name) + " " + Shown(r.values[i]);
  }
  return s;
}

// `s` (Windows-1251, one byte a character) padded to `width` characters,
// on the right or the left, then in UTF-8.
std::string Pad(const std::string& s, size_t width, bool right) {
  // The byte count equals the character count only in Windows-1251, so padding happens before
  // conversion to UTF-8, where Cyrillic takes two bytes. A text longer than width gets no fill and
  // is not cut; for example, "1001" at width 6 on the right gives "  1001".
  const std::string fill(s.size() < width ? width - s.size() : 0, ' ');
  return Cp1251ToUtf8(right ? fill + s : s + fill);
}

// The summary table of one field, line by line to `line`.
template <class Line>
void SummaryTable(Line&& line, const char* title, const char* keyTitle, const SummaryRows& rows) {
  // keyTitle is UTF-8, so "Счет" is 8 bytes and gives width 6, while "ЦБ" is 4 bytes and gives 4.
  // The width then grows to the longest key.
  size_t w = std::string(keyTitle).size() > 4 ? 6 : 4;
  for (size_t i = 0; i < rows.size(); ++i) w = std::max(w, rows.Key(i).size());
  line(title);
  line(Pad(Utf8ToCp1251(keyTitle), w, false) + "   записей: отчет таблица" + "   количество: отчет      таблица" +
       "   сумма: отчет           таблица");
  for (const SummaryRow r : rows) {
    // The column widths line each figure up under its header word; the flag marks a row whose two
    // sides differ.
    line(Pad(r.key, w, false) + Pad(std::to_string(r.report.records), 16, true) +
         Pad(std::to_string(r.table.records), 8, true) + Pad(QuantityText(r.report.quantity), 20, true) +
         Pad(QuantityText(r.table.quantity), 13, true) + Pad(AmountText(r.report.amount), 17, true) +
         Pad(AmountText(r.table.amount), 18, true) + (r.differs ? "   <> расходится" : ""));
  }
}

// Russian plural choice: 11 to 14 take `many`; otherwise a last digit of 1 takes `one` and 2 to 4
// take `few`. For example, 21 gives "21 запись", 12 gives "12 записей" and 3 gives "3 записи".
std::string Count(size_t n, const char* one, const char* few, const char* many) {
  const size_t mod100 = n % 100, mod10 = n % 10;
  const char* word = mod100 >= 11 && mod100 <= 14 ? many : mod10 == 1 ? one : mod10 >= 2 && mod10 <= 4 ? few : many;
  return std::to_string(n) + " " + word;
}

// A JSON string of UTF-8 text (as Cp1251ToUtf8 makes it: always valid).
std::string JsonText(std::string_view utf8) {
  std::string s;
  s.reserve(utf8.size() + 2);
  s.push_back('"');
  for (const char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      s.push_back('\\');
      s.push_back(c);
    } else if (u < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      // append returns the string, so the high nibble's digit is pushed onto it directly, followed
      // by the low nibble's.
      s.append("\\u00").push_back(kHex[u >> 4]);
      s.push_back(kHex[u & 15]);
    } else {
      s.push_back(c);
    }
  }
  s.push_back('"');
  return s;
}
std::string JsonValue(const std::optional<std::string>& v) { return v ? JsonText(Cp1251ToUtf8(*v)) : "null"; }

std::string ValuesJson(const OutRecord& r) {
  std::string s = "{";
  for (size_t i = 0; i < of::kCount; ++i)
    s += (i ? ", " : "") + JsonText(OutputTableFields[i].name) + ": " + JsonValue(r.values[i]);
  return s + "}";
}

// A side's totals; the figures are JSON numbers of all their decimals.
std::string TotalsJson(const Totals& t) {
  return "{\"records\": " + std::to_string(t.records) + ", \"quantity\": " + QuantityText(t.quantity, 0) +
         ", \"amount\": " + AmountText(t.amount, 0) + "}";
}

// The rows of one summary as a JSON array, row by row to `write`.
void SummaryJson(const WriteText& write, const SummaryRows& rows, const char* keyName) {
  // An empty summary is written as [] on the same line; otherwise each row goes on its own
  // indented line, with a comma before every row but the first.
  if (rows.empty()) {
    write("[]");
    return;
  }
  write("[");
  for (size_t i = 0; i < rows.size(); ++i) {
    const SummaryRow r = rows[i];
    write(std::string(i ? "," : "") + "\n    {" + JsonText(keyName) + ": " + JsonText(Cp1251ToUtf8(r.key)) +
          ", \"report\": " + TotalsJson(r.report) + ", \"table\": " + TotalsJson(r.table) +
          ", \"differs\": " + (r.differs ? "true" : "false") + "}");
  }
  write("\n  ]");
}

// Collects what a writer writes.
struct Collected {
  std::string text;
  WriteText Writer() {
    // The writer captures `this`, so the Collected must outlive every writer that uses it.
    return [this](std::string_view s) { text.append(s); };
  }
};

// Hands the parts over in the order a sink expects: the summary, then missing, extra and changed.
void Replay(const Reconciliation& r, DifferenceSink& sink) {
  sink.Summary(r.summary);
  for (const OutRecord& m : r.missing) sink.Missing(m);
  for (const OutRecord& e : r.extra) sink.Extra(e);
  for (const ChangedRecord& c : r.changed) sink.Changed(c);
}

}  // namespace

std::string ReconciliationVerdict(const ReconcileSummary& s) {
  if (s.Agree())
    return "Таблица совпадает с отчетом: " + Count(s.tableRecords, "запись", "записи", "записей") + ".";
  return "Таблица расходится с отчетом: " + Count(s.Differences(), "расхождение", "расхождения", "расхождений") +
         " (нет в таблице " + std::to_string(s.missing) + ", лишних " + std::to_string(s.extra) + ", отличаются " +
         std::to_string(s.changed) + ").";
}

std::vector<std::string> SummaryLines(const ReconcileSummary& s) {
  std::vector<std::string> out;
  auto add = [&out](const char* title, const SummaryRows& rows) {
    out.push_back(title);
    for (const SummaryRow r : rows)
      out.push_back(Cp1251ToUtf8(r.key) + ": записей " + std::to_string(r.report.records) + " / " +
                    std::to_string(r.table.records) + ", количество " + QuantityText(r.report.quantity) + " / " +
                    QuantityText(r.table.quantity) + ", сумма " + AmountText(r.report.amount) + " / " +
                    AmountText(r.table.amount) + (r.differs ? "  <> расходится" : ""));
  };
  add("По счетам (отчет / таблица):", s.byAccount);
  add("По ЦБ (отчет / таблица):", s.bySecurity);
  return out;
}

std::string MissingLine(const OutRecord& m) {
  return "Нет в таблице (строка экспорта " + std::to_string(m.line) + "): " + Values(m);
}

std::string ExtraLine(const OutRecord& e) {
  return "Лишняя запись " + std::to_string(e.record) + " таблицы: " + Values(e);
}

std::string ChangedLine(const ChangedRecord& c) {
  // The record number and the CLIENTID and SDEL values come from the table side; the line number
  // comes from the report side.
  std::string s = "Запись " + std::to_string(c.table.record) + " таблицы отличается от строки экспорта " +
                  std::to_string(c.report.line) + " (CLIENTID " + Shown(c.table.values[of::kClientId]) + ", SDEL " +
                  Shown(c.table.values[of::kSdel]) + "):";
  for (size_t i = 0; i < c.fields.size(); ++i) {
    const FieldDifference& d = c.fields[i];
    s += (i ? "; " : " ") + d.field + " по отчету " + Shown(d.report) + ", в таблице " + Shown(d.table);
  }
  return s;
}

std::vector<std::string> DifferenceLines(const Reconciliation& r) {
  std::vector<std::string> out;
  for (const OutRecord& m : r.missing) out.push_back(MissingLine(m));
  for (const OutRecord& e : r.extra) out.push_back(ExtraLine(e));
  for (const ChangedRecord& c : r.changed) out.push_back(ChangedLine(c));
  return out;
}

// ---------------------------------------------------------------------------
// The fixed-width text

ReconciliationTextWriter::ReconciliationTextWriter(std::string tablePath, std::string reportPath, WriteText write)
    : table_(std::move(tablePath)), report_(std::move(reportPath)), write_(std::move(write)) {}

void ReconciliationTextWriter::Line(const std::string& text) {
  // Each line takes two writes: its text, then the line feed.
  write_(text);
  write_("\n");
}

void ReconciliationTextWriter::Summary(const ReconcileSummary& s) {
  auto line = [this](const std::string& text) { Line(text); };
  line("Сверка таблицы " + table_ + " с отчетом " + report_);
  line("Записей по отчету: " + std::to_string(s.reportRecords) + ", в таблице: " + std::to_string(s.tableRecords) +
       ".");
  line(ReconciliationVerdict(s));
  line("");
  SummaryTable(line, "По счетам:", "Счет", s.byAccount);
  line("");
  SummaryTable(line, "По ЦБ:", "ЦБ", s.bySecurity);
  // The heading appears only when some difference lines will follow it.
  if (!s.Agree()) {
    line("");
    line("Расхождения:");
  }
}

void ReconciliationTextWriter::Missing(const OutRecord& m) { Line(MissingLine(m)); }
void ReconciliationTextWriter::Extra(const OutRecord& e) { Line(ExtraLine(e)); }
void ReconciliationTextWriter::Changed(const ChangedRecord& c) { Line(ChangedLine(c)); }

// ---------------------------------------------------------------------------
// JSON

namespace {
// Index 0 is a placeholder, so the section numbers 1 to 3 index the names directly and section_ 0
// means no array is open yet.
constexpr const char* kSections[] = {"", "missing", "extra", "changed"};
constexpr int kMissing = 1, kExtra = 2, kChanged = 3;
}  // namespace

ReconciliationJsonWriter::ReconciliationJsonWriter(std::string tablePath, std::string reportPath, WriteText write)
    : table_(std::move(tablePath)), report_(std::move(reportPath)), write_(std::move(write)) {}

void ReconciliationJsonWriter::Summary(const ReconcileSummary& s) {
  write_("{\n  \"report\": " + JsonText(report_) + ",\n  \"table\": " + JsonText(table_) +
         ",\n  \"agree\": " + (s.Agree() ? "true" : "false") + ",\n  \"differences\": " +
         std::to_string(s.Differences()) + ",\n  \"records\": {\"report\": " + std::to_string(s.reportRecords) +
         ", \"table\": " + std::to_string(s.tableRecords) + "},\n  \"by_account\": ");
  SummaryJson(write_, s.byAccount, "account");
  write_(",\n  \"by_security\": ");
  SummaryJson(write_, s.bySecurity, "security");
}

void ReconciliationJsonWriter::OpenUpTo(int section) {
  // Closes the open array and opens each later one up to `section`, so a kind with no differences
  // still appears as an empty array. For example, the first Changed after Summary writes
  // "missing": [], "extra": [] and opens "changed".
  while (section_ < section) {
    // An array left empty closes right after its "["; a filled one closes on its own line.
    if (section_ > 0) write_(first_ ? "]" : "\n  ]");
    ++section_;
    // Summary leaves by_security without a trailing comma, so each array name is written with its
    // leading comma here.
    write_(std::string(",\n  \"") + kSections[section_] + "\": [");
    first_ = true;
  }
}

void ReconciliationJsonWriter::Element(int section, const std::string& json) {
  OpenUpTo(section);
  // first_ decides whether a comma separates this element from the previous one.
  write_((first_ ? "\n    " : ",\n    ") + json);
  first_ = false;
}

void ReconciliationJsonWriter::Missing(const OutRecord& m) {
  Element(kMissing, "{\"line\": " + std::to_string(m.line) + ", \"values\": " + ValuesJson(m) + "}");
}

void ReconciliationJsonWriter::Extra(const OutRecord& e) {
  Element(kExtra, "{\"record\": " + std::to_string(e.record) + ", \"values\": " + ValuesJson(e) + "}");
}

void ReconciliationJsonWriter::Changed(const ChangedRecord& c) {
  std::string fields = "[";
  for (size_t i = 0; i < c.fields.size(); ++i) {
    const FieldDifference& d = c.fields[i];
    fields += std::string(i ? ", " : "") + "{\"field\": " + JsonText(d.field) + ", \"report\": " + JsonValue(d.report) +
              ", \"table\": " + JsonValue(d.table) + "}";
  }
  // The values written are the table record's; the fields list gives both sides of each differing
  // field.
  Element(kChanged, "{\"line\": " + std::to_string(c.report.line) + ", \"record\": " + std::to_string(c.table.record) +
                        ", \"values\": " + ValuesJson(c.table) + ", \"fields\": " + fields + "]}");
}

void ReconciliationJsonWriter::Finish() {
  // Opens any arrays still unopened, so the document always has all three, then closes the last
  // array and the object opened by Summary.
  OpenUpTo(kChanged);
  write_(first_ ? "]\n}\n" : "\n  ]\n}\n");
}

std::vector<std::string> ReconciliationText(const Reconciliation& r, const std::string& tablePath,
                                            const std::string& reportPath) {
  Collected c;
  ReconciliationTextWriter w(tablePath, reportPath, c.Writer());
  Replay(r, w);
  std::vector<std::string> lines;
  // Every line the text writer writes ends with a line feed, so each find lands on one and the
  // loop stops at the text's end; the feeds themselves are dropped.
  for (size_t at = 0; at < c.text.size();) {
    const size_t end = c.text.find('\n', at);
    lines.push_back(c.text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string ReconciliationJson(const Reconciliation& r, const std::string& tablePath, const std::string& reportPath) {
  Collected c;
  ReconciliationJsonWriter w(tablePath, reportPath, c.Writer());
  Replay(r, w);
  // Replay does not close the document, so Finish is needed here.
  w.Finish();
  return c.text;
}

}  // namespace rts
