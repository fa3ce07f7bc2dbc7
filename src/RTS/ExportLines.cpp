#include "RTS/ExportLines.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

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

ExportList BuildExportList(const TradeTable& table, const MarkedList& marked,
                           const ExportInputs& in) {
  ExportList list(in.tradeDate, in.brokerAcc, &table);
  list.Reserve(marked.Count(), marked.Count() * 16);
  size_t r = NextTableRow(table, marked, 0);
  while (r != 0) {
    double a = TextToNumber(table.Cell(r, Amount));
    double q = TextToNumber(table.Cell(r, Quantity));
    const size_t next = MergeOrderFills(table, marked, in.mergeOrders, r, a, q);
    list.AppendRow(r, FormatFixed(a, 3), FormatFixed(q, 1));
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

}  // namespace rts
