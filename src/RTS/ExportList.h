// ExportList: the export lines of one export, kept packed.
//
// The export (RTS/Export.h) and the check of a table against the report
// (RTS/Reconcile.h) build their lines into it and read them back by field
// number.  Texts are Windows-1251, as the grid's cells.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RTS/TradeTable.h"
#include "Utils/Convert.h"

namespace rts {

// The trade table's column that field n (1 .. 9) of a line built from a
// trade row is that row's cell of, or -1 for the fields a line holds
// otherwise (its figures, the trade date, the broker account).
constexpr int RowColumnOfLineField(int n) {
  constexpr int kColumn[10] = {-1, Client, SecurityCode, Operation, -1, -1, -1, Transaction, -1, Currency};
  return n >= 1 && n <= 9 ? kColumn[n] : -1;
}

// The export lines of one export: nine fields each, 1 client account,
// 2 security code, 3 operation, 4 price ("0.000"), 5 quantity ("0.0"),
// 6 trade date, 7 transaction, 8 broker account, 9 currency.  Fields 6 and
// 8 are the same for every line and kept once.  A line built from a trade
// row (AppendRow) keeps only the row's number and its two figures: fields 1,
// 2, 3, 7 and 9 are that row's cells, read from the trade table, which must
// outlive the list and stay unchanged while it is used.  A line appended
// with its texts (Append) keeps them.  The figures of all lines lie in one
// buffer: a line of a million costs some 30 bytes.
class ExportList {
 public:
  ExportList(std::string tradeDate, std::string brokerAcc, const TradeTable* table = nullptr);
  size_t Count() const { return lines_.size(); }
  // Field n (1 .. 9) of line i (0-based).
  std::string_view Field(size_t i, int n) const;
  // The line as text, its fields joined by TAB.
  std::string Line(size_t i) const;
  void Append(std::string_view client, std::string_view security, std::string_view operation,
              std::string_view price, std::string_view quantity, std::string_view transaction,
              std::string_view currency);
  // A line of trade row `row` of the table given at construction.
  void AppendRow(size_t row, std::string_view price, std::string_view quantity);
  // Appends to `to` a line with fields 1, 2, 3, 7 and 9 of line i of this
  // list and the given figures (of the same row, when line i has one).
  void AppendLike(ExportList& to, size_t i, std::string_view price, std::string_view quantity) const;
  void Clear();
  void Reserve(size_t lines, size_t bytes);
  const std::string& TradeDate() const { return date_; }
  // The trade date as a date (the system's short date format), converted
  // once; EConvertError when it is none, on every call.
  const Date& TradeDateValue() const;
  const std::string& BrokerAcc() const { return broker_; }
  const TradeTable* Table() const { return table_; }

 private:
  static constexpr uint32_t kOwnTexts = 0x80000000u;
  struct Entry {
    uint64_t at;        // the line's texts in bytes_: price, quantity, then its own
    uint32_t source;    // the trade row, or kOwnTexts | the index of its own texts' ends
    uint16_t priceLen, quantityLen;
  };
  // Invariant: every line whose source is a row names a row of table_; the
  // ends in own_ of a line with its own texts are those of fields 1 2 3 7 9
  // after its figures, from its `at`.
  std::string date_, broker_;
  const TradeTable* table_;
  mutable std::optional<Date> dateValue_;
  std::string bytes_;
  std::vector<Entry> lines_;
  std::vector<std::array<uint32_t, 5>> own_;
  // Asserts the invariant for the last line appended.
  void CheckLast() const;
};

}  // namespace rts
