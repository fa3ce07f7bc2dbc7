// The tables rtsbatch prints (trade rows, query results, turnovers) in the
// format the command line asks for with --format, so that the output goes
// straight into other programs.
//
//   tsv   (the default) one line per row, the cells joined by TAB, exactly
//         as the tool has always printed them; a line of field names only
//         where the command asks for it (sql).  A TAB, CR or LF inside a
//         value cannot be told from the separators and is written as one
//         blank; csv and json keep them.
//   csv   RFC 4180: a header line of field names, every line ended by CRLF,
//         a field in double quotes when it holds a comma, a double quote,
//         CR or LF, a double quote inside it doubled.
//   json  an array of objects, one per row on a line of its own, keyed by
//         field name in field order; values are strings, null for an SQL
//         NULL and true/false for a flag.  Control characters are escaped.
//
// Values and field names come as Windows-1251 bytes.  They are written in
// UTF-8, or as the bytes they are when `raw` (tsv and csv only: json is
// always UTF-8, and OutputOptions refuses --raw with it).  Several tables
// in one output (the result sets of an sql script) are parted by one empty
// line; in json that gives one array per table.
//
// Use, as a command prints its rows:
//   TableWriter w(stdout, options.format, options.raw);
//   w.BeginTable(names, /*tsvHeader=*/true);
//   for (each row) { for (each cell) w.Text(cell); w.EndRow(); }   // or w.Row(cells)
//   w.EndTable();
// Output is buffered; EndTable and the destructor write it out.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace rts::batch {

enum class OutputFormat { kTsv, kCsv, kJson };

// The output options a printing subcommand shares: --format and --raw.
struct OutputOptions {
  std::string format = "tsv";
  bool raw = false;
  // Adds --format and --raw to `sub`; `rawHelp` describes --raw for it.
  void Add(CLI::App& sub, const char* rawHelp = nullptr);
  OutputFormat Format() const;
  // "" when the options go together, else the usage message (--raw with
  // --format json).
  std::string Check() const;
  // Check() for a command: prints the message to standard error and
  // returns false when there is one.
  bool Usable() const;
};

class TableWriter {
 public:
  TableWriter(std::FILE* out, OutputFormat format, bool raw);
  explicit TableWriter(std::FILE* out, const OutputOptions& options)
      : TableWriter(out, options.Format(), options.raw) {}
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  // Begins a table of these fields.  `tsvHeader`: tsv prints the names as
  // its first line too (csv always does, json uses them as keys).
  void BeginTable(const std::vector<std::string>& names, bool tsvHeader);
  // The next cell of the current row.
  void Text(std::string_view value);
  void Null();
  void Flag(bool on);  // "*" or "" in tsv and csv
  void EndRow();
  // A whole row of texts.
  void Row(const std::vector<std::string>& cells);
  void EndTable();
  // Writes out what is buffered.
  void Flush();

 private:
  void BeginCell();
  void AppendText(std::string_view value);  // in the output's encoding
  void AppendJsonString(std::string_view value);
  void FlushIfFull();

  // Invariant: `column_` counts the cells of the current row written so
  // far (0 before the first); `rows_` counts the rows of the open table;
  // `tables_` counts the tables begun; `names_` are the open table's field
  // names (Windows-1251); `open_` is true between BeginTable and EndTable;
  // `buf_` holds output not yet handed to `out_`.
  std::FILE* out_;
  OutputFormat format_;
  bool raw_;
  std::vector<std::string> names_;
  size_t column_ = 0;
  size_t rows_ = 0;
  size_t tables_ = 0;
  bool open_ = false;
  std::string buf_;
};

}  // namespace rts::batch
