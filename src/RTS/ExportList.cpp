/*
 * Implements ExportList's packed storage: each line is an Entry pointing into one shared byte
 * buffer where its price and quantity texts lie first, followed, for lines appended with their own
 * texts, by client, security, operation, transaction and currency, whose end offsets go to own_.
 * Lines from a trade row keep only the row number and read those five fields from the table. Field
 * decodes either form, and AppendLike copies a line into another list, keeping the row form when
 * both lists share a table.
 */
#include "RTS/ExportList.h"

#include <cassert>
#include <stdexcept>

namespace rts {

ExportList::ExportList(std::string tradeDate, std::string brokerAcc, const TradeTable* table)
    : date_(std::move(tradeDate)), broker_(std::move(brokerAcc)), table_(table) {}

void ExportList::Reserve(size_t lines, size_t bytes) {
  lines_.reserve(lines);
  bytes_.reserve(bytes);
}

void ExportList::Clear() {
  bytes_.clear();
  lines_.clear();
  own_.clear();
}

namespace {

// A figure's length as a line keeps it; a text that long (a number of
// some 65,000 digits) is no figure a line can be built from.
uint16_t FigureLength(std::string_view figure) {
  if (figure.size() > UINT16_MAX) throw std::length_error("ExportList: figure too long");
  return static_cast<uint16_t>(figure.size());
}

}  // namespace

void ExportList::Append(std::string_view client, std::string_view security,
                        std::string_view operation, std::string_view price,
                        std::string_view quantity, std::string_view transaction,
                        std::string_view currency) {
  // The top bit of source marks own texts; the rest is the index of the ends pushed into own_
  // below, which is own_.size() before that push.
  Entry e{bytes_.size(), kOwnTexts | static_cast<uint32_t>(own_.size()), FigureLength(price), FigureLength(quantity)};
  bytes_.append(price).append(quantity);
  const std::string_view f[5] = {client, security, operation, transaction, currency};
  std::array<uint32_t, 5> ends{};
  // Ends are offsets from e.at, counted past the two figures: with price "1.500" and quantity
  // "2.0", a client "A1" ends at 10.
  uint32_t at = static_cast<uint32_t>(price.size() + quantity.size());
  for (int k = 0; k < 5; ++k) {
    bytes_.append(f[k]);
    at = static_cast<uint32_t>(at + f[k].size());
    ends[k] = at;
  }
  own_.push_back(ends);
  lines_.push_back(e);
  CheckLast();
}

void ExportList::AppendRow(size_t row, std::string_view price, std::string_view quantity) {
  lines_.push_back({bytes_.size(), static_cast<uint32_t>(row), FigureLength(price), FigureLength(quantity)});
  bytes_.append(price).append(quantity);
  CheckLast();
}

void ExportList::CheckLast() const {
  [[maybe_unused]] const Entry& e = lines_.back();
  // With NDEBUG these asserts compile away and nothing is checked.
  if (!(e.source & kOwnTexts)) {
    assert(table_ != nullptr && e.source >= 1 && e.source <= table_->RowCount());
    assert(e.at + e.priceLen + e.quantityLen == bytes_.size());
  } else {
    assert((e.source & ~kOwnTexts) == own_.size() - 1);
    assert(e.at + own_.back()[4] == bytes_.size());
  }
}

void ExportList::AppendLike(ExportList& to, size_t i, std::string_view price, std::string_view quantity) const {
  const Entry& e = lines_[i];
  // A row number means something only against the same table; otherwise the five texts are copied
  // into `to`.
  if (!(e.source & kOwnTexts) && to.table_ == table_) {
    to.AppendRow(e.source, price, quantity);
    return;
  }
  to.Append(Field(i, 1), Field(i, 2), Field(i, 3), price, quantity, Field(i, 7), Field(i, 9));
}

std::string_view ExportList::Field(size_t i, int n) const {
  if (n == 6) return date_;
  if (n == 8) return broker_;
  if (n < 1 || n > 9) return {};
  const Entry& e = lines_[i];
  if (n == 4) return std::string_view(bytes_).substr(e.at, e.priceLen);
  if (n == 5) return std::string_view(bytes_).substr(e.at + e.priceLen, e.quantityLen);
  // Fields 1 2 3 7 9: the row's cells, or the line's own texts.
  if (!(e.source & kOwnTexts)) return table_->Cell(e.source, RowColumnOfLineField(n));
  // Maps fields 1, 2, 3, 7 and 9 to slots 0 to 4 of ends; the -1 entries are fields already
  // returned above.
  static constexpr int kOwn[10] = {-1, 0, 1, 2, -1, -1, -1, 3, -1, 4};
  const std::array<uint32_t, 5>& ends = own_[e.source & ~kOwnTexts];
  const int k = kOwn[n];
  // Slot 0 starts right after the figures; each later field starts where the one before it ended.
  const uint32_t from = k == 0 ? e.priceLen + e.quantityLen : ends[static_cast<size_t>(k) - 1];
  return std::string_view(bytes_).substr(e.at + from, ends[static_cast<size_t>(k)] - from);
}

const Date& ExportList::TradeDateValue() const {
  // If TextToDate throws, dateValue_ stays empty, so the conversion is tried again on the next
  // call.
  if (!dateValue_) dateValue_ = TextToDate(date_);
  return *dateValue_;
}

std::string ExportList::Line(size_t i) const {
  std::string s;
  for (int n = 1; n <= 9; ++n) {
    if (n > 1) s.push_back('\t');
    s.append(Field(i, n));
  }
  return s;
}

}  // namespace rts
