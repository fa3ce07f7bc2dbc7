/*
 * Writes tables into an in-memory buffer in tsv, csv or json, and hands the buffer to the FILE
 * only at set points: after a row that leaves kFlushAt or more bytes, and in Flush, which EndTable
 * and the destructor call. Each cell first passes through BeginCell, which adds the separator or
 * the json key, and then through its encoder. EndRow closes the row, and BeginTable/EndTable
 * bracket each table; a new BeginTable closes a table still open. OutputOptions turns --format and
 * --raw into a format and refuses raw together with json.
 */
#include "batch/TableWriter.h"

#include <cassert>

#include <CLI/CLI.hpp>

#include "Utils/Text1251.h"

namespace rts::batch {

namespace {

// FlushIfFull writes once the buffer holds (1<<20) - 4096 = 1044480 bytes or more, which is under
// the 1 MiB reserved in the constructor.
constexpr size_t kFlushAt = (1 << 20) - 4096;

// Appends the UTF-8 form of one Unicode code point.
void AppendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// These are the characters that force RFC 4180 quoting; a value without them is written bare.
bool NeedsCsvQuotes(std::string_view v) { return v.find_first_of(",\"\r\n") != std::string_view::npos; }

}  // namespace

// ---------------------------------------------------------------------------
// Options

void OutputOptions::Add(CLI::App& sub, const char* rawHelp) {
  sub.add_option("--format", format,
                 "формат вывода: tsv (по умолчанию; поля через TAB),\n"
                 "csv (RFC 4180, со строкой заголовка) или json\n"
                 "(массив объектов); csv и json всегда в UTF-8")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"tsv", "csv", "json"}).description(""));
  sub.add_flag("--raw", raw,
               rawHelp ? rawHelp
                       : "печатать байты ячеек как есть (Windows-1251),\n"
                         "без перевода в UTF-8; только с tsv и csv");
}

OutputFormat OutputOptions::Format() const {
  if (format == "csv") return OutputFormat::kCsv;
  if (format == "json") return OutputFormat::kJson;
  return OutputFormat::kTsv;
}

std::string OutputOptions::Check() const {
  // The same message serves the parse step and Usable, so a command can test the options before
  // opening anything.
  if (raw && Format() == OutputFormat::kJson)
    return "--raw: вывод json всегда в UTF-8; --raw годится только для tsv и csv";
  return {};
}

bool OutputOptions::Usable() const {
  const std::string problem = Check();
  if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
  return problem.empty();
}

// ---------------------------------------------------------------------------
// Writing

TableWriter::TableWriter(std::FILE* out, OutputFormat format, bool raw)
    : out_(out), format_(format), raw_(raw && format != OutputFormat::kJson) {
  // raw_ is false for json whatever the caller passes, so AppendText always converts when the
  // output is json.
  buf_.reserve(1 << 20);
}

TableWriter::~TableWriter() {
  if (open_) EndTable();
  Flush();
}

void TableWriter::Flush() {
  // Flush also flushes the FILE itself, so when it returns, the stdio layer has been handed the
  // output too.
  if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
  std::fflush(out_);
}

void TableWriter::FlushIfFull() {
  // Unlike Flush, this leaves the FILE's own buffer alone; it only bounds the size of buf_.
  if (buf_.size() < kFlushAt) return;
  std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
}

void TableWriter::AppendText(std::string_view value) {
  if (raw_) {
    buf_.append(value);
    return;
  }
  for (const char ch : value) {
    const auto b = static_cast<unsigned char>(ch);
    // ASCII bytes pass unchanged. Every byte 0x80 and above is mapped through Windows-1251 to its
    // code point and then encoded in UTF-8.
    if (b < 0x80) buf_.push_back(ch);
    else AppendCodePoint(buf_, Cp1251ToUnicode(b));
  }
}

void TableWriter::AppendJsonString(std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  buf_.push_back('"');
  for (const char ch : value) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': buf_ += "\\\""; break;
      case '\\': buf_ += "\\\\"; break;
      case '\n': buf_ += "\\n"; break;
      case '\r': buf_ += "\\r"; break;
      case '\t': buf_ += "\\t"; break;
      case '\b': buf_ += "\\b"; break;
      case '\f': buf_ += "\\f"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          buf_ += "\\u00";
          buf_.push_back(kHex[b >> 4]);
          buf_.push_back(kHex[b & 15]);
        } else if (b < 0x80) {
          buf_.push_back(ch);
        } else {
          AppendCodePoint(buf_, Cp1251ToUnicode(b));
        }
    }
  }
  buf_.push_back('"');
}

void TableWriter::BeginTable(const std::vector<std::string>& names, bool tsvHeader) {
  if (open_) EndTable();
  // Every table after the first is preceded by one empty line.
  if (tables_++ > 0) buf_.push_back('\n');
  open_ = true;
  rows_ = 0;
  column_ = 0;
  names_ = names;
  switch (format_) {
    case OutputFormat::kTsv:
      if (tsvHeader) Row(names);
      break;
    case OutputFormat::kCsv:
      Row(names);
      break;
    case OutputFormat::kJson:
      buf_.push_back('[');
      break;
  }
  // Row(names) goes through EndRow and counts the header as a row, so rows_ is reset again; json's
  // row separators and EndTable's closing bracket depend on it.
  rows_ = 0;
}

void TableWriter::BeginCell() {
  assert(open_ && "a cell outside a table");
  if (format_ == OutputFormat::kJson) {
    // The first cell of the first row opens with "\n{", and the first cell of any later row with
    // ",\n{".
    if (column_ == 0) buf_ += rows_ == 0 ? "\n{" : ",\n{";
    else buf_.push_back(',');
    // A cell beyond the known names gets an empty key rather than reading past names_.
    AppendJsonString(column_ < names_.size() ? std::string_view(names_[column_]) : std::string_view());
    buf_.push_back(':');
  } else if (column_ > 0) {
    buf_.push_back(format_ == OutputFormat::kTsv ? '\t' : ',');
  }
  ++column_;
}

void TableWriter::Text(std::string_view value) {
  BeginCell();
  switch (format_) {
    case OutputFormat::kTsv: {
      const size_t from = buf_.size();
      AppendText(value);
      // Only the bytes just appended are scanned, so earlier cells and their separators stay
      // untouched.
      for (size_t i = from; i < buf_.size(); ++i)
        if (buf_[i] == '\t' || buf_[i] == '\r' || buf_[i] == '\n') buf_[i] = ' ';
      break;
    }
    case OutputFormat::kCsv:
      if (!NeedsCsvQuotes(value)) {
        AppendText(value);
        break;
      }
      buf_.push_back('"');
      for (size_t at = 0;;) {
        const size_t q = value.find('"', at);
        // Each piece is written up to and including its quote, and then one more quote is added.
        // For example, a"b goes out as "a""b".
        AppendText(value.substr(at, q == std::string_view::npos ? std::string_view::npos : q + 1 - at));
        if (q == std::string_view::npos) break;
        buf_.push_back('"');
        at = q + 1;
      }
      buf_.push_back('"');
      break;
    case OutputFormat::kJson:
      AppendJsonString(value);
      break;
  }
}

void TableWriter::Null() {
  // Outside json, a NULL is an empty cell and cannot be told from an empty text.
  if (format_ != OutputFormat::kJson) return Text({});
  BeginCell();
  buf_ += "null";
}

void TableWriter::Flag(bool on) {
  if (format_ != OutputFormat::kJson) return Text(on ? "*" : "");
  BeginCell();
  buf_ += on ? "true" : "false";
}

void TableWriter::EndRow() {
  assert(open_ && "a row outside a table");
  switch (format_) {
    case OutputFormat::kTsv: buf_.push_back('\n'); break;
    case OutputFormat::kCsv: buf_ += "\r\n"; break;
    case OutputFormat::kJson:
      // A json row with no cells still opens its object, so it comes out as {}.
      if (column_ == 0) buf_ += rows_ == 0 ? "\n{" : ",\n{";
      buf_.push_back('}');
      break;
  }
  column_ = 0;
  ++rows_;
  FlushIfFull();
}

void TableWriter::Row(const std::vector<std::string>& cells) {
  for (const auto& c : cells) Text(c);
  EndRow();
}

void TableWriter::EndTable() {
  if (!open_) return;
  // A row left unfinished is closed before the table ends.
  if (column_ > 0) EndRow();
  // A json table with no rows prints "[]", and otherwise the closing bracket goes on its own line.
  if (format_ == OutputFormat::kJson) buf_ += rows_ == 0 ? "]\n" : "\n]\n";
  open_ = false;
  Flush();
}

}  // namespace rts::batch
