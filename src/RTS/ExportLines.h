// The export lines of the marked trades: what the export inserts and what
// the check compares the table with, built by one path.
//
// ExportLines is that path: one line per marked row (or per merged order,
// BuildExportList), then squeezed by client when the inputs ask for it
// (SqueezeByClient).  The steps are public for the tests and the
// benchmarks; the export calls ExportLines, the check ReadExportLines.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "RTS/Export.h"

namespace rts {

// The fields of an export line by their numbers (ExportList::Field).
namespace line_field {
enum : int { kClient = 1, kSecurity, kOperation, kPrice, kQuantity, kTradeDate, kTransaction, kBroker, kCurrency };
}  // namespace line_field

// The lines exactly as the export inserts them (see above).  Cells that are
// no numbers throw EConvertError; a total quantity of 0 std::runtime_error.
ExportList ExportLines(const TradeTable& table, const MarkedList& marked, const ExportInputs& in);

// The lines of ExportLines for a reader that asks for them one at a time
// (the check): field n (1 .. 9, as ExportList::Field) of line i.  A text
// given is valid until the next call.
class ExportLineReader {
 public:
  virtual ~ExportLineReader() = default;
  virtual size_t Count() const = 0;
  virtual std::string_view Field(size_t i, int n) = 0;
  // The trade date as a date; EConvertError when it is none.
  virtual const Date& TradeDateValue() = 0;
};

// The same lines as ExportLines, with the same failures, thrown before
// the reader is returned.  When the inputs neither merge orders nor squeeze
// clients, line i is the i-th marked row alone: the reader then keeps
// only the rows' numbers (4 bytes a line) and makes a line's figures again
// when they are asked for, rather than hold them all as ExportList does.
// The table and the marks must outlive the reader, unchanged.
std::unique_ptr<ExportLineReader> ReadExportLines(const TradeTable& table, const MarkedList& marked,
                                                  const ExportInputs& in);

// Extends the line of row r over the following marked rows of the same
// order (when merging is on): amount := quantity-weighted mean of the
// rows' Amount cells, quantity := their total.  `amount` and `quantity`
// come in as row r's cells and go out as the line's price and quantity.
// Returns the first marked row after the merged ones (0 when none).  A
// total quantity of 0 throws std::runtime_error.
size_t MergeOrderFills(const TradeTable& table, const MarkedList& marked, bool mergeOrders,
                       size_t r, double& amount, double& quantity);

// One export line per marked row (or per merged order), in row order.
// Cells that are no numbers throw EConvertError.
ExportList BuildExportList(const TradeTable& table, const MarkedList& marked,
                           const ExportInputs& in);

// Lines of the same client, security code and operation become one line
// whose price and quantity are the sums of theirs; transaction and currency
// of the group's first line; groups in the order of their first lines.
void SqueezeByClient(ExportList& list);

// The number of lines BuildExportList (and SqueezeByClient, when the
// inputs squeeze) makes of these marks, found without converting a figure:
// what the table must have room for.
size_t CountExportLines(const TradeTable& table, const MarkedList& marked, const ExportInputs& in);

}  // namespace rts
