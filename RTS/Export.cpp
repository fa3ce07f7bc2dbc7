/*
 * Turns marked trade rows into export lines and inserts them into the output table.
 * BuildExportList walks the marked rows in order. With mergeOrders set, MergeOrderFills folds
 * consecutive fills with the same trade key into one line with a quantity-weighted price.
 * SqueezeByClient can then sum lines per client, security and operation. ExportList keeps seven
 * texts per line packed into one byte buffer, plus a trade date and broker account shared by every
 * line; Field addresses them as fields 1 to 9. ExportBtnClick runs the whole flow: it prepares the
 * file by emptying, appending or creating it, then builds the lines and inserts them one by one
 * with progress.
 */
#include "RTS/Export.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "ExceptUnit/ExceptUnit.h"
#include "Utils/Convert.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"
#include "tableaccess/Query.h"

namespace rts {

// ---------------------------------------------------------------------------
// ExportList

ExportList::ExportList(std::string tradeDate, std::string brokerAcc)
    : date_(std::move(tradeDate)), broker_(std::move(brokerAcc)) {}

// BuildExportList passes 48 bytes per marked row as its estimate of the line size.
void ExportList::Reserve(size_t lines, size_t bytes) {
  lines_.reserve(lines);
  bytes_.reserve(bytes);
}

void ExportList::Clear() {
  bytes_.clear();
  lines_.clear();
}

// Appends the seven texts back to back. `at` is where the line starts, and end[k] is the
// cumulative end of field k measured from that start. For example, client "12", security "AB" and
// operation "B" give end[0..2] = 2, 4, 5.
void ExportList::Append(std::string_view client, std::string_view security,
                        std::string_view operation, std::string_view price,
                        std::string_view quantity, std::string_view transaction,
                        std::string_view currency) {
  const std::string_view f[7] = {client, security, operation, price, quantity, transaction, currency};
  Entry e{bytes_.size(), {}};
  uint32_t at = 0;
  for (int k = 0; k < 7; ++k) {
    bytes_.append(f[k]);
    at = static_cast<uint32_t>(at + f[k].size());
    e.end[k] = at;
  }
  lines_.push_back(e);
}

// Fields 6 and 8 are the shared date and broker account, and any other number outside 1 to 9 gives
// an empty view. For example, n = 7 maps to slot 5 and spans end[4] to end[5]. `i` must be below
// Count().
std::string_view ExportList::Field(size_t i, int n) const {
  if (n == 6) return date_;
  if (n == 8) return broker_;
  if (n < 1 || n > 9) return {};
  // Stored fields: 1 2 3 4 5 7 9 at slots 0 .. 6.
  static constexpr int kSlot[10] = {-1, 0, 1, 2, 3, 4, -1, 5, -1, 6};
  const int k = kSlot[n];
  const Entry& e = lines_[i];
  const uint32_t from = k == 0 ? 0 : e.end[k - 1];
  return std::string_view(bytes_).substr(e.at + from, e.end[k] - from);
}

// Joins all nine fields with TAB, so every line has exactly eight TABs, even where fields are
// empty.
std::string ExportList::Line(size_t i) const {
  std::string s;
  for (int n = 1; n <= 9; ++n) {
    if (n > 1) s.push_back('\t');
    s.append(Field(i, n));
  }
  return s;
}

// ---------------------------------------------------------------------------
// Building the lines

namespace {

// Of the texts a line's price and quantity are computed from, the one of the
// largest value: what a failure of the computation names.
struct LargestText {
  // Starting at -1 means the first offer is always taken. A tie keeps the earlier text. The
  // negated test also takes NaN, and after that every later offer replaces it. Example: offers of
  // 5 then -7 leave the text of -7.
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

// On entry, amount and quantity hold row r's parsed price and quantity; on return they hold the
// weighted price and total quantity. The function returns the first marked row it did not merge,
// or 0 when none is left. Merged rows must follow one another among the marked rows and share row
// r's trade key. Example: price 10 with quantity 2, then price 13 with quantity 1, gives (20 + 13)
// / 3 = 11 with quantity 3.
size_t MergeOrderFills(const TradeTable& table, const MarkedList& marked, bool mergeOrders,
                       size_t r, double& amount, double& quantity) {
  const size_t rows = table.RowCount();
  auto nextOf = [&](size_t row) {
    const size_t n = marked.NextMarkedRow(row);
    // NextMarkedRow returns a value past the last row when no marked row follows, and 0 is used as
    // the end marker here.
    return n > rows ? 0 : n;
  };
  size_t next = nextOf(r);
  LargestText largest;
  largest.Offer(table.Cell(r, Amount), amount);
  largest.Offer(table.Cell(r, Quantity), quantity);
  amount *= quantity;
  if (mergeOrders) {
    while (next != 0 && table.SameTradeKey(next, r)) {
      const std::string_view quantityCell = table.Cell(next, Quantity);
      const double q = TextToNumber(quantityCell);
      const std::string_view amountCell = table.Cell(next, Amount);
      const double a = TextToNumber(amountCell);
      largest.Offer(quantityCell, q);
      largest.Offer(amountCell, a);
      amount += q * a;
      quantity += q;
      next = nextOf(next);
    }
  }
  if (quantity == 0) {
    // The weighted price has no value: the export must not write infinity.
    throw std::runtime_error(
        "Деление на ноль: общее количество сделки равно нулю (строка " + std::to_string(r) +
        ", клиент " + Cp1251ToUtf8(table.Cell(r, Client)) + ", транзакция " +
        Cp1251ToUtf8(table.Cell(r, Transaction)) + ")");
  }
  // Dividing the sum of price×quantity by the total quantity gives the quantity-weighted average
  // price.
  amount /= quantity;
  RequireFinite(amount, quantity, largest);
  return next;
}

ExportList BuildExportList(const TradeTable& table, const MarkedList& marked,
                           const ExportInputs& in) {
  ExportList list(in.tradeDate, in.brokerAcc);
  list.Reserve(marked.Count(), marked.Count() * 48);
  const size_t rows = table.RowCount();
  // Rows are numbered from 1, because 0 marks the end of the walk. A result past the last row
  // means nothing is marked.
  size_t r = marked.NextMarkedRow(0);
  if (r > rows) r = 0;
  while (r != 0) {
    double a = TextToNumber(table.Cell(r, Amount));
    double q = TextToNumber(table.Cell(r, Quantity));
    // Any exception from the merge leaves this function, so no partial list is returned.
    const size_t next = MergeOrderFills(table, marked, in.mergeOrders, r, a, q);
    // The price is written with 3 decimals and the quantity with 1, as texts. Field 7 is the
    // transaction of the group's first row.
    list.Append(table.Cell(r, Client), table.Cell(r, SecurityCode), table.Cell(r, Operation),
                FormatFixed(a, 3), FormatFixed(q, 1), table.Cell(r, Transaction),
                table.Cell(r, Currency));
    r = next;
  }
  return list;
}

// Lines with equal client, security and operation become one line. Its field 4 and field 5 values
// are each summed over the group, and its transaction and currency come from the group's first
// line. Example key for "12", "AB", "B": "2:122:AB1:B".
void SqueezeByClient(ExportList& list) {
  const size_t n = list.Count();
  // Groups by client, security code and operation, in the order of their
  // first lines.  The key holds each field with its length in front, so
  // different fields can never run together into the same key.
  std::unordered_map<std::string, size_t> groupOf;
  std::vector<std::vector<size_t>> members;
  std::string key;
  for (size_t i = 0; i < n; ++i) {
    key.clear();
    for (int f = 1; f <= 3; ++f) {
      const std::string_view v = list.Field(i, f);
      key.append(std::to_string(v.size())).push_back(':');
      key.append(v);
    }
    // A new key gets the next group index, and an empty member list is added for it.
    auto [it, fresh] = groupOf.try_emplace(key, members.size());
    if (fresh) members.emplace_back();
    members[it->second].push_back(i);
  }
  ExportList out(list.TradeDate(), list.BrokerAcc());
  for (const auto& m : members) {
    const size_t first = m.front();
    // The lines' figures are finite numbers formatted by BuildExportList;
    // a sum beyond the range names the largest of them.
    LargestText largest;
    // The sum starts from the group's first line. The remaining lines are then added from the last
    // one back to the second.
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
    out.Append(list.Field(first, 1), list.Field(first, 2), list.Field(first, 3),
               FormatFixed(p, 3), FormatFixed(q, 1), list.Field(first, 7), list.Field(first, 9));
  }
  // The list is replaced only at the end, so if RequireFinite throws, the caller's list is left as
  // it was.
  list = std::move(out);
}

// ---------------------------------------------------------------------------
// Inserting

int OperationType(std::string_view op) {
  // The result is 1 when the operation starts with 'P', or starts with 'B' and ends with 'P';
  // otherwise it is 0. "P" and "BP" give 1, "B" gives 0, and empty gives 0.
  if (op.empty()) return 0;
  if (op.front() == 'P') return 1;
  if (op.front() == 'B' && op.back() == 'P') return 1;
  return 0;
}

// Only EDatabaseError from the execution is caught, reported and turned into false. Anything else,
// including failures while setting the parameters, goes on to the caller.
bool InsertOutRecord(TQuery& insert, const ExportList& list, size_t i) {
  const double price = TextToNumber(list.Field(i, 4));
  const double qty = TextToNumber(list.Field(i, 5));
  const Date date = TextToDate(list.Field(i, 6));
  insert.SetParamText("CLIENTID", std::string(list.Field(i, 1)));
  insert.SetParamText("TICKER", std::string(list.Field(i, 2)));
  insert.SetParamNumber("OPERTYPE", OperationType(list.Field(i, 3)));
  insert.SetParamNumber("PRICE", price);
  insert.SetParamNumber("QTY", qty);
  insert.SetParamDate("DATE", date);
  insert.SetParamText("SDEL", std::string(list.Field(i, 7)));
  insert.SetParamText("BROCID", std::string(list.Field(i, 8)));
  insert.SetParamText("VAL", std::string(list.Field(i, 9)));
  try {
    insert.ExecSQL();
    return true;
  } catch (const EDatabaseError& e) {
    ReportException(e, "Ошибка записи в выходной файл");
    return false;
  }
}

// ---------------------------------------------------------------------------
// The action

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a filesystem error count as "absent" instead of throwing. An
  // empty path is never taken as existing.
  return !path.empty() && std::filesystem::exists(OsFileName(path), ec);
}

// Mode "Сначала" on an existing file: the format test and the emptying.
// False when the export must stop.
bool CheckAndEmpty(const OutputTablePath& t) {
  TQuery query;
  try {
    query.SetDatabaseName(t.directory);
    if (!HasOutputTableFormat(query, t.tableName)) {
      ErrorMess("Файл не соответствует  формату!");
      return false;
    }
    // The same query serves the format test and the emptying, so it is closed between them.
    query.Close();
    EmptyOutputTable(query, t.tableName);
  } catch (const EDatabaseError& e) {
    ConfirmException(e, "Ошибка очистки выходного файла");
    return false;
  }
  return true;
}

}  // namespace

// result.completed becomes true only after the insert loop has run, and result.inserted counts
// only successful inserts. writeMode matters only for an existing file: 0 empties it, 1 appends to
// it, and anything else stops the export. A missing file is created after the user confirms.
ExportResult ExportBtnClick(const TradeTable& table, const MarkedList& marked,
                            const ExportInputs& in, ProgressSink& progress) {
  ExportResult result;
  if (table.RowCount() == 0 || marked.Count() == 0) {
    ErrorMess("Нет отмеченных сделок!");
    return result;
  }
  result.table = DeriveOutputTablePath(in.outFileName);
  const OutputTablePath& t = result.table;

  if (FileExists(t.path)) {
    if (in.writeMode == 0) {
      if (!QuestionMess("Выходной файл существует и будет перезаписан, продолжать?")) return result;
      if (!CheckAndEmpty(t)) return result;
    } else if (in.writeMode == 1) {
      if (!QuestionMess("Выходной файл существует,режим дозаписи, продолжать?")) return result;
    } else {
      ErrorMess("Определите режим записи");
      return result;
    }
  } else {
    if (!QuestionMess("Создать файл " + Cp1251ToUtf8(t.path) + " ?")) return result;
    // A table that could not be written would fail every insert, one
    // message per marked trade; it is reported once and the export stops.
    std::string failure;
    if (!CreateOutputTable(t.path, &failure)) {
      ReportException(std::runtime_error(failure), "Ошибка записи в выходной файл");
      return result;
    }
  }

  // Building and squeezing may throw, and the exception leaves this function. A file created just
  // above stays in place.
  ExportList list = BuildExportList(table, marked, in);
  if (in.squeezeClient) SqueezeByClient(list);
  result.lines = list.Count();

  TQuery insert;
  insert.SetDatabaseName(t.directory);
  // The macro M carries the table name into the insert statement.
  insert.SetMacro("M", t.tableName);
  insert.SetSQL(InsOutSQL);

  const size_t n = list.Count();
  const int total = static_cast<int>(n);
  progress.Start("Экспорт данных в " + Cp1251ToUtf8(t.tableName), {" Экспорт данных"});
  for (size_t i = 0; i < n; ++i) {
    if (InsertOutRecord(insert, list, i)) ++result.inserted;
    progress.UpdateStep(0, static_cast<int>(i + 1), total);
  }
  progress.Finish();
  result.completed = true;
  return result;
}

// Opens the view statement on the table, takes its record count, and closes it again.
int OutputRecordCount(const OutputTablePath& t) {
  TQuery view;
  view.SetDatabaseName(t.directory);
  view.SetMacro("M", t.tableName);
  view.SetSQL(ViewOutSQL);
  view.Open();
  const int count = view.RecordCount();
  view.Close();
  return count;
}

}  // namespace rts
