#include "RTS/Reconcile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_map>

#include "Utils/Convert.h"
#include "Utils/Text1251.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/Query.h"

namespace rts {

namespace {

// Places of the fields in OutRecord::values.
enum : size_t { kClient = 0, kTicker = 1, kOperType = 2, kPrice = 3, kQty = 4, kDates = 5, kSdel = 6,
                kBroker = 7, kVal = 11 };
constexpr size_t kFields = 12;

std::optional<std::string> ValueText(const dbf::Value& v) {
  switch (v.kind) {
    case dbf::Value::Null:
      return std::nullopt;
    case dbf::Value::Integer:
      return std::to_string(v.integer);
    case dbf::Value::Real:
      return NumberToText(v.real);
    case dbf::Value::Text:
      break;
  }
  return std::string(v.text);
}

// `v` as the table stores it in `f` and the engine reads it back; as given
// when the field refuses it.
std::optional<std::string> Stored(const TableField& f, const dbf::Value& v) {
  const dbf::Field field{f.name, f.type, f.width, f.decimals, 0};
  std::string bytes(f.width, ' ');
  try {
    dbf::EncodeField(field, v, bytes.data());
  } catch (const dbf::TableError&) {
    return ValueText(v);
  }
  return ValueText(dbf::DecodeField(field, bytes.data(), f.width));
}

dbf::Value TextValue(std::string_view s) {
  dbf::Value v;
  v.kind = dbf::Value::Text;
  v.text = s;
  return v;
}

dbf::Value RealValue(double d) {
  dbf::Value v;
  v.kind = dbf::Value::Real;
  v.real = d;
  return v;
}

// The matching key of a record: its four key fields, each with its length
// (or a NULL mark) in front, so that fields never run together.
std::string KeyOf(const OutRecord& r) {
  std::string key;
  for (size_t i : {kClient, kTicker, kOperType, kSdel}) {
    const auto& v = r.values[i];
    key += v ? std::to_string(v->size()) + ":" + *v : std::string("-:");
  }
  return key;
}

double Number(const std::optional<std::string>& v) {
  double d = 0;
  return v && TryTextToNumber(*v, d) ? d : 0;
}

void Add(Totals& t, const OutRecord& r) {
  ++t.records;
  const double q = Number(r.values[kQty]);
  t.quantity += q;
  t.amount += Number(r.values[kPrice]) * q;
}

std::vector<SummaryRow> Summary(const std::vector<OutRecord>& report, const std::vector<OutRecord>& table,
                                size_t field) {
  std::map<std::string, SummaryRow> rows;
  auto keyOf = [field](const OutRecord& r) { return r.values[field].value_or(std::string()); };
  for (const OutRecord& r : report) Add(rows[keyOf(r)].report, r);
  for (const OutRecord& r : table) Add(rows[keyOf(r)].table, r);
  std::vector<SummaryRow> out;
  for (auto& [key, row] : rows) {
    row.key = key;
    row.differs = row.report.records != row.table.records ||
                  FormatFixed(row.report.quantity, 4) != FormatFixed(row.table.quantity, 4) ||
                  FormatFixed(row.report.amount, 4) != FormatFixed(row.table.amount, 4);
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<FieldDifference> Differences(const OutRecord& a, const OutRecord& b) {
  std::vector<FieldDifference> d;
  for (size_t i = 0; i < kFields; ++i)
    if (a.values[i] != b.values[i]) d.push_back({OutputTableFields[i].name, a.values[i], b.values[i]});
  return d;
}

// ---------------------------------------------------------------------------
// Texts

std::string Shown(const std::optional<std::string>& v) { return v ? Cp1251ToUtf8(*v) : "NULL"; }

std::string Values(const OutRecord& r) {
  std::string s;
  for (size_t i = 0; i < kFields; ++i) {
    if (i == 8 || i == 9 || i == 10) continue;  // left empty by the export
    s += (s.empty() ? "" : ", ") + std::string(OutputTableFields[i].name) + " " + Shown(r.values[i]);
  }
  return s;
}

// `s` (Windows-1251, one byte a character) padded to `width` characters,
// on the right or the left, then in UTF-8.
std::string Pad(const std::string& s, size_t width, bool right) {
  const std::string fill(s.size() < width ? width - s.size() : 0, ' ');
  return Cp1251ToUtf8(right ? fill + s : s + fill);
}

void SummaryTable(std::vector<std::string>& out, const char* title, const char* keyTitle,
                  const std::vector<SummaryRow>& rows) {
  size_t w = std::string(keyTitle).size() > 4 ? 6 : 4;
  for (const SummaryRow& r : rows) w = std::max(w, r.key.size());
  out.push_back(title);
  out.push_back(Pad(Utf8ToCp1251(keyTitle), w, false) + "   записей: отчет таблица" +
                "   количество: отчет      таблица" + "   сумма: отчет           таблица");
  for (const SummaryRow& r : rows) {
    out.push_back(Pad(r.key, w, false) + Pad(std::to_string(r.report.records), 16, true) +
                  Pad(std::to_string(r.table.records), 8, true) + Pad(FormatFixed(r.report.quantity, 1), 20, true) +
                  Pad(FormatFixed(r.table.quantity, 1), 13, true) + Pad(FormatFixed(r.report.amount, 2), 17, true) +
                  Pad(FormatFixed(r.table.amount, 2), 18, true) + (r.differs ? "   <> расходится" : ""));
  }
}

std::string Count(size_t n, const char* one, const char* few, const char* many) {
  const size_t mod100 = n % 100, mod10 = n % 10;
  const char* word = mod100 >= 11 && mod100 <= 14 ? many : mod10 == 1 ? one : mod10 >= 2 && mod10 <= 4 ? few : many;
  return std::to_string(n) + " " + word;
}

using Json = nlohmann::ordered_json;

Json ValuesJson(const OutRecord& r) {
  Json j = Json::object();
  for (size_t i = 0; i < kFields; ++i)
    j[OutputTableFields[i].name] = r.values[i] ? Json(Cp1251ToUtf8(*r.values[i])) : Json(nullptr);
  return j;
}

Json SummaryJson(const std::vector<SummaryRow>& rows, const char* keyName) {
  Json a = Json::array();
  for (const SummaryRow& r : rows) {
    auto side = [](const Totals& t) {
      return Json{{"records", t.records}, {"quantity", t.quantity}, {"amount", t.amount}};
    };
    a.push_back(Json{{keyName, Cp1251ToUtf8(r.key)}, {"report", side(r.report)}, {"table", side(r.table)},
                     {"differs", r.differs}});
  }
  return a;
}

}  // namespace

std::vector<OutRecord> ExpectedRecords(const ExportList& list) {
  std::vector<OutRecord> out;
  const size_t n = list.Count();
  if (n == 0) return out;
  out.reserve(n);
  const auto& f = OutputTableFields;
  const std::string ymd = DateToYmd(list.TradeDateValue());
  for (size_t i = 0; i < n; ++i) {
    // InsertOutRecord's conversions, in its order.
    const double price = TextToNumber(list.Field(i, 4));
    const double qty = TextToNumber(list.Field(i, 5));
    OutRecord r;
    r.line = i + 1;
    r.values[kClient] = Stored(f[kClient], TextValue(list.Field(i, 1)));
    r.values[kTicker] = Stored(f[kTicker], TextValue(list.Field(i, 2)));
    r.values[kOperType] = Stored(f[kOperType], RealValue(OperationType(list.Field(i, 3))));
    r.values[kPrice] = Stored(f[kPrice], RealValue(price));
    r.values[kQty] = Stored(f[kQty], RealValue(qty));
    r.values[kDates] = Stored(f[kDates], TextValue(ymd));
    r.values[kSdel] = Stored(f[kSdel], TextValue(list.Field(i, 7)));
    r.values[kBroker] = Stored(f[kBroker], TextValue(list.Field(i, 8)));
    for (size_t k : {size_t{8}, size_t{9}, size_t{10}}) r.values[k] = Stored(f[k], dbf::Value{});
    r.values[kVal] = Stored(f[kVal], TextValue(list.Field(i, 9)));
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<OutRecord> ReadOutputRecords(const OutputTablePath& t) {
  const dbf::TableReadLock hold = HoldOutputTableForReading(t);  // no export writes it meanwhile
  TQuery q;
  PointAtOutputTable(q, t);
  if (!HasOutputTableFormat(q, t)) throw std::runtime_error(kWrongFormatText);
  q.SetSQL(SelectAllStatement(t.tableName));
  q.Open();
  std::vector<OutRecord> out;
  for (; !q.Eof(); q.Next()) {
    OutRecord r;
    r.record = out.size() + 1;
    for (size_t i = 0; i < kFields; ++i) {
      const int k = static_cast<int>(i);
      if (!q.FieldIsNull(k)) r.values[i] = q.FieldText(k);
    }
    out.push_back(std::move(r));
  }
  q.Close();
  return out;
}

Reconciliation Reconcile(const std::vector<OutRecord>& report, const std::vector<OutRecord>& table) {
  Reconciliation r;
  r.reportRecords = report.size();
  r.tableRecords = table.size();
  // The table's records by key, in table order.
  std::unordered_map<std::string, std::vector<size_t>> byKey;
  for (size_t i = 0; i < table.size(); ++i) byKey[KeyOf(table[i])].push_back(i);
  std::vector<bool> used(table.size(), false);
  std::vector<size_t> unmatched;  // lines without an equal record
  // Records equal in every field first.
  for (size_t i = 0; i < report.size(); ++i) {
    bool found = false;
    if (auto it = byKey.find(KeyOf(report[i])); it != byKey.end()) {
      for (size_t k : it->second) {
        if (!used[k] && table[k].values == report[i].values) {
          used[k] = found = true;
          break;
        }
      }
    }
    if (!found) unmatched.push_back(i);
  }
  // Then a line and a record of one key, in order, differ in other fields.
  for (size_t i : unmatched) {
    bool paired = false;
    if (auto it = byKey.find(KeyOf(report[i])); it != byKey.end()) {
      for (size_t k : it->second) {
        if (used[k]) continue;
        used[k] = paired = true;
        r.changed.push_back({report[i], table[k], Differences(report[i], table[k])});
        break;
      }
    }
    if (!paired) r.missing.push_back(report[i]);
  }
  for (size_t k = 0; k < table.size(); ++k)
    if (!used[k]) r.extra.push_back(table[k]);
  std::sort(r.changed.begin(), r.changed.end(),
            [](const ChangedRecord& a, const ChangedRecord& b) { return a.table.record < b.table.record; });
  r.byAccount = Summary(report, table, kClient);
  r.bySecurity = Summary(report, table, kTicker);
  return r;
}

Reconciliation CheckOutputTable(const TradeTable& trades, const MarkedList& marked, const ExportInputs& in) {
  // The lines exactly as the export builds them.
  ExportList list = BuildExportList(trades, marked, in);
  if (in.squeezeClient) SqueezeByClient(list);
  const std::vector<OutRecord> report = ExpectedRecords(list);
  return Reconcile(report, ReadOutputRecords(DeriveOutputTablePath(in.outFileName)));
}

std::string ReconciliationVerdict(const Reconciliation& r) {
  if (r.Agree())
    return "Таблица совпадает с отчетом: " + Count(r.tableRecords, "запись", "записи", "записей") + ".";
  return "Таблица расходится с отчетом: " + Count(r.Differences(), "расхождение", "расхождения", "расхождений") +
         " (нет в таблице " + std::to_string(r.missing.size()) + ", лишних " +
         std::to_string(r.extra.size()) + ", отличаются " + std::to_string(r.changed.size()) + ").";
}

std::vector<std::string> DifferenceLines(const Reconciliation& r) {
  std::vector<std::string> out;
  for (const OutRecord& m : r.missing)
    out.push_back("Нет в таблице (строка экспорта " + std::to_string(m.line) + "): " + Values(m));
  for (const OutRecord& e : r.extra)
    out.push_back("Лишняя запись " + std::to_string(e.record) + " таблицы: " + Values(e));
  for (const ChangedRecord& c : r.changed) {
    std::string s = "Запись " + std::to_string(c.table.record) + " таблицы отличается от строки экспорта " +
                    std::to_string(c.report.line) + " (CLIENTID " + Shown(c.table.values[kClient]) + ", SDEL " +
                    Shown(c.table.values[kSdel]) + "):";
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const FieldDifference& d = c.fields[i];
      s += (i ? "; " : " ") + d.field + " по отчету " + Shown(d.report) + ", в таблице " + Shown(d.table);
    }
    out.push_back(s);
  }
  return out;
}

std::vector<std::string> SummaryLines(const Reconciliation& r) {
  std::vector<std::string> out;
  auto add = [&out](const char* title, const std::vector<SummaryRow>& rows) {
    out.push_back(title);
    for (const SummaryRow& s : rows)
      out.push_back(Cp1251ToUtf8(s.key) + ": записей " + std::to_string(s.report.records) + " / " +
                    std::to_string(s.table.records) + ", количество " + FormatFixed(s.report.quantity, 1) + " / " +
                    FormatFixed(s.table.quantity, 1) + ", сумма " + FormatFixed(s.report.amount, 2) + " / " +
                    FormatFixed(s.table.amount, 2) + (s.differs ? "  <> расходится" : ""));
  };
  add("По счетам (отчет / таблица):", r.byAccount);
  add("По ЦБ (отчет / таблица):", r.bySecurity);
  return out;
}

std::vector<std::string> ReconciliationText(const Reconciliation& r, const std::string& tablePath,
                                            const std::string& reportPath) {
  std::vector<std::string> out;
  out.push_back("Сверка таблицы " + tablePath + " с отчетом " + reportPath);
  out.push_back("Записей по отчету: " + std::to_string(r.reportRecords) + ", в таблице: " +
                std::to_string(r.tableRecords) + ".");
  out.push_back(ReconciliationVerdict(r));
  out.push_back("");
  SummaryTable(out, "По счетам:", "Счет", r.byAccount);
  out.push_back("");
  SummaryTable(out, "По ЦБ:", "ЦБ", r.bySecurity);
  const std::vector<std::string> diff = DifferenceLines(r);
  if (!diff.empty()) {
    out.push_back("");
    out.push_back("Расхождения:");
    out.insert(out.end(), diff.begin(), diff.end());
  }
  return out;
}

std::string ReconciliationJson(const Reconciliation& r, const std::string& tablePath,
                               const std::string& reportPath) {
  Json j;
  j["report"] = reportPath;
  j["table"] = tablePath;
  j["agree"] = r.Agree();
  j["differences"] = r.Differences();
  j["records"] = Json{{"report", r.reportRecords}, {"table", r.tableRecords}};
  j["by_account"] = SummaryJson(r.byAccount, "account");
  j["by_security"] = SummaryJson(r.bySecurity, "security");
  Json missing = Json::array(), extra = Json::array(), changed = Json::array();
  for (const OutRecord& m : r.missing) missing.push_back(Json{{"line", m.line}, {"values", ValuesJson(m)}});
  for (const OutRecord& e : r.extra) extra.push_back(Json{{"record", e.record}, {"values", ValuesJson(e)}});
  for (const ChangedRecord& c : r.changed) {
    Json fields = Json::array();
    for (const FieldDifference& d : c.fields)
      fields.push_back(Json{{"field", d.field},
                            {"report", d.report ? Json(Cp1251ToUtf8(*d.report)) : Json(nullptr)},
                            {"table", d.table ? Json(Cp1251ToUtf8(*d.table)) : Json(nullptr)}});
    changed.push_back(Json{{"line", c.report.line}, {"record", c.table.record}, {"values", ValuesJson(c.table)},
                           {"fields", fields}});
  }
  j["missing"] = missing;
  j["extra"] = extra;
  j["changed"] = changed;
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace rts
