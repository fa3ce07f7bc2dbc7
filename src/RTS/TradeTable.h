// The trade table: the rows of the trade grid, as the report reader fills
// them, in a compact store built to hold a million trades.
//
// Rows read from a plain report point into the report's bytes as the
// system maps them (ReportSource), so the table holds no copy of the text;
// whoever shows them asks the source whether the file changed since.
//
// Rows carry grid row numbers: row 0 is the title row (never stored), trades
// are rows 1 .. RowCount().  Cells are Windows-1251 bytes, exactly as read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rts {

class ReportSource;

// Columns of a trade row, in grid order.
enum TradeColumn : int {
  Client = 0,
  Operation,
  TradeDate,
  TradeTime,
  Transaction,
  SecurityCode,
  Price,
  Quantity,
  Amount,
  Currency,
  Counterparty,
  Status,
  Scheme,
  SettlementDate,
  Comment,
};
constexpr int kTradeColumns = 15;

// Title (UTF-8) and width in pixels of each column.
struct TradeColumnInfo {
  const char* title;
  int width;
};
extern const std::array<TradeColumnInfo, kTradeColumns> kTradeColumnInfo;

// One row with its own copies of the cells.
using TradeRow = std::array<std::string, kTradeColumns>;
// The cells of one row as views.
using TradeCells = std::array<std::string_view, kTradeColumns>;

class TradeTable {
 public:
  TradeTable();
  ~TradeTable();
  TradeTable(TradeTable&&) noexcept;
  TradeTable& operator=(TradeTable&&) noexcept;
  TradeTable(const TradeTable&) = delete;
  TradeTable& operator=(const TradeTable&) = delete;

  // Number of trade rows (the grid's RowCount - 1).
  size_t RowCount() const;
  // Cell of a trade row, row in 1 .. RowCount().
  std::string_view Cell(size_t row, int column) const;
  void SetCell(size_t row, int column, std::string_view value);
  TradeRow Row(size_t row) const;

  // Appends a row and returns its number.
  size_t AddRow(const TradeCells& cells);
  // Appends the row (or the two rows, with `second`) of one report line,
  // whose cells mostly lie inside `line`.  A line inside the source's bytes
  // (SetSource) is not copied: its rows keep where their cells are in it;
  // any other line is copied once for both rows.  Cells that lie elsewhere
  // (an operation or security code the reader built) are kept once per
  // distinct text.  A line too long for that is added by AddRow.  With
  // `original`, `line` is a copy of the source's bytes there, cleaned
  // without moving them (commas made hyphens): cells that read the same in
  // both point into the source, the others are kept as texts, and the copy
  // is not kept (when `original` is no source byte, the copy is kept).
  void AddLineRows(std::string_view line, const TradeCells& first, const TradeCells* second,
                   const char* original = nullptr);
  // The report whose bytes rows may point into; held as long as the table
  // keeps such rows (Clear lets it go).  Set before AddLineRows; tables
  // joined by Append share theirs.
  void SetSource(std::shared_ptr<const ReportSource> source);
  const std::shared_ptr<const ReportSource>& Source() const;
  // Cuts the table down to its title row.
  void Clear();
  void Reserve(size_t rows, size_t bytes);
  // The memory the table holds, in bytes: its text and row index as
  // allocated (reserved room included), for a bound on what a report may
  // take.
  size_t MemoryBytes() const;
  // Moves the rows of `other` after the last row of this table, in their
  // order, without copying their text; `other` is left empty.
  void Append(TradeTable&& other);

  // Client, Operation and Transaction of two rows compared field by field
  // (so that client 12 with operation 3AB never equals client 123 with AB).
  bool SameTradeKey(size_t rowA, size_t rowB) const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace rts
