#include "RTS/ExportLines.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Utils/Convert.h"
#include "Utils/Text1251.h"

namespace rts {

namespace {

// Of the texts a line's price and quantity are computed from, the one of the
// largest value: what a failure of the computation names.
struct LargestText {
  std::string_view text;
  double magnitude = -1;
  void Offer(std::string_view t, double value) {
    if (!(std::fabs(value) <= magnitude)) {
      text = t;
      magnitude = std::fabs(value);
    }
  }
};

// A price and quantity beyond what a double holds would reach the line as
// "INF" or "NAN", a value that is in no report: the computation fails
// instead, naming the text it came from as it stands.
void RequireFinite(double price, double quantity, const LargestText& largest) {
  if (!std::isfinite(price) || !std::isfinite(quantity)) throw NumberOutOfRangeError(largest.text);
}

}  // namespace

namespace {

// The lowest marked row of the table greater than `row`, 0 when none.
size_t NextTableRow(const TradeTable& table, const MarkedList& marked, size_t row) {
  const size_t n = marked.NextMarkedRow(row);
  return n > table.RowCount() ? 0 : n;
}

// The first marked row after the line of marked row r: the next marked
// row, or, when merging, the first after the marked rows of r's order that
// follow it.  0 when none is left.  The one rule of which rows make a line.
size_t NextLineRow(const TradeTable& table, const MarkedList& marked, bool mergeOrders, size_t r) {
  size_t next = NextTableRow(table, marked, r);
  if (mergeOrders)
    while (next != 0 && table.SameTradeKey(next, r)) next = NextTableRow(table, marked, next);
  return next;
}

// The key by which squeezing groups lines: client, security code and
// operation, each with its length in front, so that different fields can
// never run together into the same key.
void SqueezeKey(std::string& key, std::string_view client, std::string_view security, std::string_view operation) {
  key.clear();
  for (const std::string_view v : {client, security, operation}) {
    key.append(std::to_string(v.size())).push_back(':');
    key.append(v);
  }
}

}  // namespace

size_t MergeOrderFills(const TradeTable& table, const MarkedList& marked, bool mergeOrders,
                       size_t r, double& amount, double& quantity) {
  const size_t end = NextLineRow(table, marked, mergeOrders, r);
  LargestText largest;
  largest.Offer(table.Cell(r, Amount), amount);
  largest.Offer(table.Cell(r, Quantity), quantity);
  amount *= quantity;
  for (size_t next = NextTableRow(table, marked, r); next != end; next = NextTableRow(table, marked, next)) {
    const std::string_view quantityCell = table.Cell(next, Quantity);
    const double q = TextToNumber(quantityCell);
    const std::string_view amountCell = table.Cell(next, Amount);
    const double a = TextToNumber(amountCell);
    largest.Offer(quantityCell, q);
    largest.Offer(amountCell, a);
    amount += q * a;
    quantity += q;
  }
  if (quantity == 0) {
    // The weighted price has no value: the export must not write infinity.
    throw std::runtime_error(
        "Деление на ноль: общее количество сделки равно нулю (строка " + std::to_string(r) +
        ", клиент " + Cp1251ToUtf8(table.Cell(r, Client)) + ", транзакция " +
        Cp1251ToUtf8(table.Cell(r, Transaction)) + ")");
  }
  amount /= quantity;
  RequireFinite(amount, quantity, largest);
  return end;
}

namespace {

// The price and quantity of the line of marked row r as numbers; returns
// the first marked row after the line (0 when none).  Every failure of a
// line's figures is thrown here.
size_t LineValues(const TradeTable& table, const MarkedList& marked, bool mergeOrders, size_t r,
                  double& price, double& quantity) {
  price = TextToNumber(table.Cell(r, Amount));
  quantity = TextToNumber(table.Cell(r, Quantity));
  return MergeOrderFills(table, marked, mergeOrders, r, price, quantity);
}

// The same as the line holds them: the one computation of a line's figures.
size_t LineFigures(const TradeTable& table, const MarkedList& marked, bool mergeOrders, size_t r,
                   std::string& price, std::string& quantity) {
  double a, q;
  const size_t next = LineValues(table, marked, mergeOrders, r, a, q);
  price = FormatFixed(a, 3);
  quantity = FormatFixed(q, 1);
  return next;
}

}  // namespace

ExportList BuildExportList(const TradeTable& table, const MarkedList& marked,
                           const ExportInputs& in) {
  ExportList list(in.tradeDate, in.brokerAcc, &table);
  list.Reserve(marked.Count(), marked.Count() * 16);
  std::string price, quantity;
  for (size_t r = NextTableRow(table, marked, 0); r != 0;) {
    const size_t next = LineFigures(table, marked, in.mergeOrders, r, price, quantity);
    list.AppendRow(r, price, quantity);
    r = next;
  }
  return list;
}

void SqueezeByClient(ExportList& list) {
  const size_t n = list.Count();
  // Groups by client, security code and operation, in the order of their
  // first lines.
  std::unordered_map<std::string, size_t> groupOf;
  std::vector<std::vector<size_t>> members;
  std::string key;
  for (size_t i = 0; i < n; ++i) {
    SqueezeKey(key, list.Field(i, 1), list.Field(i, 2), list.Field(i, 3));
    auto [it, fresh] = groupOf.try_emplace(key, members.size());
    if (fresh) members.emplace_back();
    members[it->second].push_back(i);
  }
  ExportList out(list.TradeDate(), list.BrokerAcc(), list.Table());
  for (const auto& m : members) {
    const size_t first = m.front();
    // The lines' figures are finite numbers formatted by BuildExportList;
    // a sum beyond the range names the largest of them.
    LargestText largest;
    double p = TextToNumber(list.Field(first, 4));
    double q = TextToNumber(list.Field(first, 5));
    largest.Offer(list.Field(first, 4), p);
    largest.Offer(list.Field(first, 5), q);
    // The later lines are added from the last one back.
    for (size_t k = m.size(); k-- > 1;) {
      const double pk = TextToNumber(list.Field(m[k], 4));
      const double qk = TextToNumber(list.Field(m[k], 5));
      largest.Offer(list.Field(m[k], 4), pk);
      largest.Offer(list.Field(m[k], 5), qk);
      p += pk;
      q += qk;
    }
    RequireFinite(p, q, largest);
    list.AppendLike(out, first, FormatFixed(p, 3), FormatFixed(q, 1));
  }
  list = std::move(out);
}

size_t CountExportLines(const TradeTable& table, const MarkedList& marked, const ExportInputs& in) {
  size_t lines = 0;
  std::unordered_set<std::string> groups;
  std::string key;
  for (size_t r = NextTableRow(table, marked, 0); r != 0; r = NextLineRow(table, marked, in.mergeOrders, r)) {
    if (!in.squeezeClient) {
      ++lines;
      continue;
    }
    SqueezeKey(key, table.Cell(r, Client), table.Cell(r, SecurityCode), table.Cell(r, Operation));
    if (groups.insert(key).second) ++lines;
  }
  return lines;
}

ExportList ExportLines(const TradeTable& table, const MarkedList& marked, const ExportInputs& in) {
  ExportList list = BuildExportList(table, marked, in);
  if (in.squeezeClient) SqueezeByClient(list);
  return list;
}

namespace {

// The lines of a built list.
class ListedLines final : public ExportLineReader {
 public:
  explicit ListedLines(ExportList list) : list_(std::move(list)) {}
  size_t Count() const override { return list_.Count(); }
  std::string_view Field(size_t i, int n) override { return list_.Field(i, n); }
  const Date& TradeDateValue() override { return list_.TradeDateValue(); }

 private:
  ExportList list_;
};

// A line per marked row, its figures made when asked for.
// Invariant: rows_ holds the marked rows of the table in row order, each
// one's figures converted once without failing; price_ and quantity_ are
// the figures of line figuresOf_ (SIZE_MAX for none).
class RowByRowLines final : public ExportLineReader {
 public:
  RowByRowLines(const TradeTable& table, const MarkedList& marked, const ExportInputs& in)
      : table_(table), marked_(marked), date_(in.tradeDate), broker_(in.brokerAcc) {
    rows_.reserve(marked.Count());
    for (size_t r = NextTableRow(table, marked, 0); r != 0;) {
      if (r > UINT32_MAX) throw std::length_error("ReadExportLines: too many rows");
      rows_.push_back(static_cast<uint32_t>(r));
      double price, quantity;
      r = LineValues(table, marked, false, r, price, quantity);
    }
  }
  size_t Count() const override { return rows_.size(); }
  std::string_view Field(size_t i, int n) override {
    if (n == 6) return date_;
    if (n == 8) return broker_;
    if (n == 4 || n == 5) {
      if (figuresOf_ != i) {
        figuresOf_ = SIZE_MAX;
        LineFigures(table_, marked_, false, rows_[i], price_, quantity_);
        figuresOf_ = i;
      }
      return n == 4 ? price_ : quantity_;
    }
    const int column = RowColumnOfLineField(n);
    return column < 0 ? std::string_view() : table_.Cell(rows_[i], column);
  }
  const Date& TradeDateValue() override {
    if (!dateValue_) dateValue_ = TextToDate(date_);
    return *dateValue_;
  }

 private:
  const TradeTable& table_;
  const MarkedList& marked_;
  const std::string date_, broker_;
  std::vector<uint32_t> rows_;
  std::string price_, quantity_;
  size_t figuresOf_ = SIZE_MAX;
  std::optional<Date> dateValue_;
};

}  // namespace

std::unique_ptr<ExportLineReader> ReadExportLines(const TradeTable& table, const MarkedList& marked,
                                                  const ExportInputs& in) {
  if (in.mergeOrders || in.squeezeClient) return std::make_unique<ListedLines>(ExportLines(table, marked, in));
  return std::make_unique<RowByRowLines>(table, marked, in);
}

}  // namespace rts
