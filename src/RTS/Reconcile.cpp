#include "RTS/Reconcile.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "RTS/ExportLines.h"
#include "Utils/Convert.h"
#include "Utils/Text1251.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/DbfVtab.h"
#include "tableaccess/EngineError.h"
#include "tableaccess/FieldCodec.h"
#include "tableaccess/Query.h"

namespace rts {

namespace {

namespace of = out_field;
constexpr size_t kFields = of::kCount;

// A record's values as the engine reads them, texts pointing into bytes
// that someone else holds (the table's current row, ExpectedRecords' buffer).
using Values = std::array<dbf::Value, kFields>;

// How often a pass tells the progress display where it is.
constexpr size_t kProgressEvery = 16384;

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

OutRecord ToRecord(const Values& v, size_t line, size_t record) {
  OutRecord r;
  for (size_t i = 0; i < kFields; ++i) r.values[i] = ValueText(v[i]);
  r.line = line;
  r.record = record;
  return r;
}

bool Same(const dbf::Value& a, const dbf::Value& b) { return dbf::CompareValues(a, b) == 0; }

bool SameRecord(const Values& a, const Values& b) {
  for (size_t i = 0; i < kFields; ++i)
    if (!Same(a[i], b[i])) return false;
  return true;
}

bool SameKey(const Values& a, const Values& b) {
  for (size_t i : {of::kClientId, of::kTicker, of::kOperType, of::kSdel})
    if (!Same(a[i], b[i])) return false;
  return true;
}

// The matching key's hash: equal for values that compare equal (an integer
// and the real of its value alike).
uint64_t KeyHash(const Values& v) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  auto mix = [&h](uint64_t x) { h = (h ^ x) * 0x100000001b3ull + (h >> 29); };
  for (size_t i : {of::kClientId, of::kTicker, of::kOperType, of::kSdel}) {
    const dbf::Value& x = v[i];
    if (x.kind == dbf::Value::Text) {
      mix(2);
      mix(std::hash<std::string_view>()(x.text));
    } else if (x.kind == dbf::Value::Null) {
      mix(0);
    } else {
      double d = x.kind == dbf::Value::Integer ? static_cast<double>(x.integer) : x.real;
      if (d == 0) d = 0;  // -0 and 0 alike
      mix(1);
      mix(std::hash<double>()(d));
    }
  }
  return h;
}

std::vector<FieldDifference> Differences(const Values& report, const Values& table) {
  std::vector<FieldDifference> d;
  for (size_t i = 0; i < kFields; ++i)
    if (!Same(report[i], table[i]))
      d.push_back({OutputTableFields[i].name, ValueText(report[i]), ValueText(table[i])});
  return d;
}

// ---------------------------------------------------------------------------
// The report's side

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

// The records InsertOutRecord would write for the export lines, as the
// table stores them and the engine reads them back: each value encoded into
// its field and decoded again.  A value the field refuses (too long) stays
// as given, so no record of the table can match it.  Fields that are the
// same on every line (the date, the broker account, the empty ones) are
// made once.
// Invariant: bytes_ holds the fields (our layout, no flag byte) of line
// encoded_, refused_ marks the fields whose value did not fit (given_ holds
// those values); the texts of values_ point into bytes_, date_ or the lines.
class ExpectedRecords {
 public:
  explicit ExpectedRecords(ExportLineReader& lines) : lines_(lines) {
    uint32_t at = 0;
    for (size_t i = 0; i < kFields; ++i) {
      const TableField& f = OutputTableFields[i];
      fields_[i] = dbf::Field{f.name, f.type, f.width, f.decimals, at};
      at += f.width;
    }
    bytes_.assign(at, ' ');
  }
  size_t Count() const { return lines_.Count(); }
  // The layout of the bytes BytesOf gives: our fields, from offset 0.
  const std::array<dbf::Field, kFields>& Fields() const { return fields_; }

  // The record of line i (0-based), valid until the next call.  A price,
  // quantity or date that is no number or date throws EConvertError, in
  // InsertOutRecord's order.
  const Values& Of(size_t i) {
    Encode(i);
    if (!decoded_) {
      for (size_t k = 0; k < kFields; ++k) {
        const dbf::Field& f = fields_[k];
        values_[k] = refused_[k] ? given_[k] : dbf::DecodeField(f, bytes_.data() + f.offset, f.width);
      }
      decoded_ = true;
    }
    return values_;
  }
  // The fields of line i as the table's record holds them after its flag
  // byte (our layout), or nothing when a value does not fit its field.
  // Equal bytes are equal values.  Valid until the next call.
  std::optional<std::string_view> BytesOf(size_t i) {
    Encode(i);
    if (refused_.any()) return std::nullopt;
    return std::string_view(bytes_);
  }

 private:
  void Encode(size_t i) {
    if (i == encoded_) return;
    namespace lf = line_field;
    encoded_ = SIZE_MAX;
    decoded_ = false;
    const double price = TextToNumber(lines_.Field(i, lf::kPrice));
    const double qty = TextToNumber(lines_.Field(i, lf::kQuantity));
    if (!constantsMade_) MakeConstants();
    Store(of::kClientId, TextValue(lines_.Field(i, lf::kClient)));
    Store(of::kTicker, TextValue(lines_.Field(i, lf::kSecurity)));
    Store(of::kOperType, RealValue(OperationType(lines_.Field(i, lf::kOperation))));
    Store(of::kPrice, RealValue(price));
    Store(of::kQty, RealValue(qty));
    Store(of::kSdel, TextValue(lines_.Field(i, lf::kTransaction)));
    Store(of::kVal, TextValue(lines_.Field(i, lf::kCurrency)));
    encoded_ = i;
  }
  void MakeConstants() {
    date_ = DateToYmd(lines_.TradeDateValue());
    Store(of::kDates, TextValue(date_));
    broker_ = lines_.Field(0, line_field::kBroker);
    Store(of::kBrocId, TextValue(broker_));
    for (size_t k : {of::kDealPlace, of::kSharePlace, of::kBuyId}) Store(k, dbf::Value{});
    constantsMade_ = true;
  }
  void Store(size_t i, const dbf::Value& v) {
    const dbf::Field& f = fields_[i];
    try {
      dbf::EncodeField(f, v, bytes_.data() + f.offset);
      refused_[i] = false;
    } catch (const dbf::TableError&) {
      refused_[i] = true;
      given_[i] = v;
    }
  }

  ExportLineReader& lines_;
  std::array<dbf::Field, kFields> fields_;
  std::string bytes_;
  std::string date_;  // YYYYMMDD
  std::string broker_;
  size_t encoded_ = SIZE_MAX;
  bool decoded_ = false;
  std::bitset<kFields> refused_;
  Values given_{};
  Values values_{};
  bool constantsMade_ = false;
};

// ---------------------------------------------------------------------------
// The table's side

// One record of a pass: its bytes as the table holds them, its fields
// decoded when asked for (each once).  Valid while the pass is at it.
class TableRecord {
 public:
  explicit TableRecord(const std::vector<dbf::Field>& fields) : fields_(fields) {}
  void Point(std::string_view bytes) {
    bytes_ = bytes;
    decoded_.reset();
  }
  // The bytes after the flag byte.
  std::string_view Fields() const { return bytes_.substr(1); }
  const dbf::Value& Field(size_t k) {
    if (!decoded_[k]) {
      const dbf::Field& f = fields_[k];
      values_[k] = dbf::DecodeField(f, bytes_.data() + f.offset, f.width);
      decoded_[k] = true;
    }
    return values_[k];
  }
  const Values& All() {
    for (size_t k = 0; k < kFields; ++k) Field(k);
    return values_;
  }

 private:
  // Invariant: values_[k] is field k of bytes_ where decoded_[k].
  const std::vector<dbf::Field>& fields_;
  std::string_view bytes_;
  std::bitset<kFields> decoded_;
  Values values_{};
};

// Reads the table's records in order, once per pass, each as the bytes the
// file holds (the engine's record column), decoded by the file's own field
// layout as the engine decodes them.  The first pass finds how many there
// are; a later pass that finds another count means the table changed under
// the check.
class TableRecords {
 public:
  TableRecords(const OutputTablePath& table, ProgressSink& progress)
      : hold_(HoldOutputTableForReading(table)), table_(table), progress_(progress) {
    progress_.Start("Сверка таблицы " + Cp1251ToUtf8(table_.tableName), {" Сверка с отчетом"});
    PointAtOutputTable(query_, table_);
    if (!HasOutputTableFormat(query_, table_)) throw std::runtime_error(kWrongFormatText);
    try {
      const dbf::DbfFile file(OsFileName(table_.path), table_.tableName);
      fields_.assign(file.Fields().begin(), file.Fields().begin() + kFields);
      recordLength_ = file.RecordLength();
    } catch (const dbf::TableError& e) {
      RaiseEngineError(e.code(), e.what());
    }
    if (const auto room = dbf::RoomOfTable(OsFileName(table_.path))) expected_ = room->records;
  }
  // Whether the first fields of the table's records lie as `ours` (from
  // the byte after the flag), so that their bytes compare as records.
  bool LaidOutAs(const std::array<dbf::Field, kFields>& ours) const {
    for (size_t k = 0; k < kFields; ++k) {
      const dbf::Field& f = fields_[k];
      const dbf::Field& o = ours[k];
      if (f.type != o.type || f.width != o.width || f.decimals != o.decimals || f.offset != o.offset + 1) return false;
    }
    return true;
  }
  // Calls visit(record, TableRecord&) for each record (1-based) of one pass.
  template <class Visit>
  void Pass(Visit&& visit) {
    query_.SetSQL("select " + std::string(dbf::kRecordColumn) + " from " + QuoteIdentifier(table_.tableName));
    query_.Open();
    size_t record = 0;
    TableRecord r(fields_);
    std::string_view bytes;
    for (; !query_.Eof(); query_.Next()) {
      ++record;
      if (!query_.FieldBytes(0, bytes) || bytes.size() != recordLength_)
        throw std::runtime_error("Таблица изменилась во время сверки");
      r.Point(bytes);
      visit(record, r);
      if (record % kProgressEvery == 0) Tell(record);
    }
    query_.Close();
    if (count_ && *count_ != record) throw std::runtime_error("Таблица изменилась во время сверки");
    count_ = record;
    Tell(record);
  }
  size_t Count() const { return count_.value_or(0); }
  // The check is done: the display shows the count complete.
  void Finish() { progress_.UpdateStep(0, Clamp(Count()), Clamp(Count())); }

 private:
  static int Clamp(size_t n) { return static_cast<int>(std::min<size_t>(n, INT32_MAX)); }
  // Where a pass is; never complete before Finish, which the last pass
  // may not be.
  void Tell(size_t record) {
    const size_t total = std::max<size_t>(count_.value_or(expected_), record) + 1;
    progress_.UpdateStep(0, Clamp(record), Clamp(total));
  }
  // Held for the whole check: no export writes the table between passes.
  const dbf::TableReadLock hold_;
  const OutputTablePath table_;
  ProgressSink& progress_;
  TQuery query_;
  std::vector<dbf::Field> fields_;  // the file's first kFields fields
  uint32_t recordLength_ = 0;
  size_t expected_ = 0;
  std::optional<size_t> count_;
};

// ---------------------------------------------------------------------------
// The summary

// A figure of a record at `scale` decimals: 0 for NULL or no number.
Scaled Figure(const dbf::Value& v, int scale) {
  std::optional<Scaled> s;
  switch (v.kind) {
    case dbf::Value::Null:
      return 0;
    case dbf::Value::Integer:
      s = ScaledFromText(std::to_string(v.integer), scale);
      break;
    case dbf::Value::Real:
      s = ScaledFromNumber(v.real, scale);
      break;
    case dbf::Value::Text:
      s = ScaledFromText(v.text, scale);
      break;
  }
  return s.value_or(0);
}

// Field k of a line's values or of a table record (decoded when asked).
const dbf::Value& FieldOf(const Values& v, size_t k) { return v[k]; }
const dbf::Value& FieldOf(TableRecord& r, size_t k) { return r.Field(k); }

// The quantity and the amount of a record, exact.
template <class Record>
Figures FiguresOf(Record& v) {
  Figures f;
  const dbf::Value& qty = FieldOf(v, of::kQty);
  const dbf::Value& price = FieldOf(v, of::kPrice);
  f.quantity = Figure(qty, kQuantityScale);
  if (__builtin_mul_overflow(Figure(price, kPriceScale), f.quantity, &f.amount))
    throw std::runtime_error("Сумма PRICE x QTY записи вне допустимых пределов (PRICE " +
                             Cp1251ToUtf8(ValueText(price).value_or("")) + ", QTY " +
                             Cp1251ToUtf8(ValueText(qty).value_or("")) + ")");
  return f;
}

// The summary by the text of one field.
class SummaryBy {
 public:
  explicit SummaryBy(size_t field) : field_(field) {}
  template <class Record>
  void Add(Record& v, SummaryRows::Side side, const Figures& f) {
    const dbf::Value& k = FieldOf(v, field_);
    if (k.kind == dbf::Value::Text) rows_.Add(k.text, side, f);
    else rows_.Add(ValueText(k).value_or(std::string()), side, f);
  }
  SummaryRows Take() {
    rows_.Sort();
    return std::move(rows_);
  }

 private:
  size_t field_;
  SummaryRows rows_;
};

// ---------------------------------------------------------------------------
// The matching

// The export lines by the hash of their key, built when a record does not
// match the line of its own place: (hash >> 32) << 32 | line, sorted, so
// that the lines of one hash come in line order.
class LineIndex {
 public:
  void Build(ExpectedRecords& expected) {
    if (built_) return;
    entries_.reserve(expected.Count());
    for (size_t i = 0; i < expected.Count(); ++i)
      entries_.push_back((KeyHash(expected.Of(i)) >> 32) << 32 | static_cast<uint32_t>(i));
    std::sort(entries_.begin(), entries_.end());
    built_ = true;
  }
  // Calls take(line) for the lines whose key hash is that of `v`, in line
  // order, until it returns true.  True when one did.
  template <class Take>
  bool FirstOf(const Values& v, Take&& take) const {
    const uint64_t high = (KeyHash(v) >> 32) << 32;
    for (auto it = std::lower_bound(entries_.begin(), entries_.end(), high);
         it != entries_.end() && (*it & 0xffffffff00000000ull) == high; ++it)
      if (take(static_cast<size_t>(*it & 0xffffffffull))) return true;
    return false;
  }

 private:
  bool built_ = false;
  std::vector<uint64_t> entries_;
};

// The state of each export line: matched by an equal record (for good), or
// claimed by a record of its key in the pass that pairs the rest.
enum : uint8_t { kMatched = 1, kClaimed = 2 };

// One check: the passes over the table and the lines.
// Invariant: lineState_ has one entry per export line; recordMatched_ one
// per table record read by the first pass.
class Check {
 public:
  Check(ExportLineReader& lines, const OutputTablePath& table, ProgressSink& progress)
      : expected_(lines), table_(table, progress), lineState_(lines.Count(), 0) {
    if (lines.Count() > UINT32_MAX) throw std::length_error("Check: too many lines");
  }

  ReconcileSummary Run(DifferenceSink& sink) {
    MatchEqualRecords();
    ReconcileSummary s;
    s.reportRecords = expected_.Count();
    s.tableRecords = table_.Count();
    if (unmatchedRecords_ > 0 && unmatchedLines_ > 0) s.changed = PairTheRest(nullptr);
    s.extra = unmatchedRecords_ - s.changed;
    s.missing = unmatchedLines_ - s.changed;
    AddUnmatchedLines();
    s.byAccount = byAccount_.Take();
    s.bySecurity = bySecurity_.Take();
    sink.Summary(s);
    if (s.missing > 0) TellMissing(sink);
    if (s.extra > 0) PairTheRest([&sink](size_t record, const Values& v, std::optional<size_t>) {
        sink.Extra(ToRecord(v, 0, record));
      }, true);
    if (s.changed > 0) TellChanged(sink);
    table_.Finish();
    return s;
  }

 private:
  using Tell = std::function<void(size_t record, const Values& v, std::optional<size_t> line)>;

  // The first pass: each record paired with a line equal in every field,
  // its own place's line first; the totals of both sides.
  void MatchEqualRecords() {
    const bool byBytes = table_.LaidOutAs(expected_.Fields());
    table_.Pass([this, byBytes](size_t record, TableRecord& r) {
      const Figures f = FiguresOf(r);
      const bool matched = MatchEqual(record, r, byBytes);
      recordMatched_.push_back(matched);
      const SummaryRows::Side side = matched ? SummaryRows::kBoth : SummaryRows::kTable;
      byAccount_.Add(r, side, f);
      bySecurity_.Add(r, side, f);
      if (!matched) ++unmatchedRecords_;
    });
    unmatchedLines_ = expected_.Count() - matchedLines_;
  }
  // A record equal to the line of its own place is told by its bytes when
  // the table lays its fields out as ours (`byBytes`), without decoding it;
  // any other is compared value by value.
  bool MatchEqual(size_t record, TableRecord& r, bool byBytes) {
    const size_t own = record - 1;
    const bool ownFree = own < lineState_.size() && lineState_[own] == 0;
    if (ownFree && byBytes) {
      const std::optional<std::string_view> ours = expected_.BytesOf(own);
      if (ours && r.Fields().substr(0, ours->size()) == *ours) return Take(own);
    }
    const Values& v = r.All();
    if (ownFree && SameRecord(expected_.Of(own), v)) return Take(own);
    index_.Build(expected_);
    return index_.FirstOf(v, [&](size_t line) {
      return lineState_[line] == 0 && !(ownFree && line == own) && SameRecord(expected_.Of(line), v) && Take(line);
    });
  }
  bool Take(size_t line) {
    lineState_[line] = kMatched;
    ++matchedLines_;
    return true;
  }

  // A pass pairing each unmatched record with the first unmatched line of
  // its key not yet claimed, in table order; `tell` (when given) hears of
  // each unmatched record and its line, or of it alone with `extraOnly`.
  // Returns the pairs.
  size_t PairTheRest(const Tell& tell, bool extraOnly = false) {
    for (uint8_t& s : lineState_) s &= kMatched;
    index_.Build(expected_);
    size_t pairs = 0;
    table_.Pass([&](size_t record, TableRecord& r) {
      if (recordMatched_[record - 1]) return;
      const Values& v = r.All();
      std::optional<size_t> paired;
      index_.FirstOf(v, [&](size_t line) {
        if (lineState_[line] != 0 || !SameKey(expected_.Of(line), v)) return false;
        lineState_[line] = kClaimed;
        paired = line;
        return true;
      });
      if (paired) ++pairs;
      if (tell && (!extraOnly || !paired)) tell(record, v, paired);
    });
    return pairs;
  }

  // The report's totals of the lines no record equals.
  void AddUnmatchedLines() {
    for (size_t i = 0; i < lineState_.size(); ++i) {
      if (lineState_[i] & kMatched) continue;
      const Values& v = expected_.Of(i);
      const Figures f = FiguresOf(v);
      byAccount_.Add(v, SummaryRows::kReport, f);
      bySecurity_.Add(v, SummaryRows::kReport, f);
    }
  }
  // Right after the pairing pass: the lines neither matched nor claimed.
  void TellMissing(DifferenceSink& sink) {
    for (size_t i = 0; i < lineState_.size(); ++i)
      if (lineState_[i] == 0) sink.Missing(ToRecord(expected_.Of(i), i + 1, 0));
  }
  void TellChanged(DifferenceSink& sink) {
    PairTheRest([&](size_t record, const Values& v, std::optional<size_t> line) {
      if (!line) return;
      ChangedRecord c;
      c.table = ToRecord(v, 0, record);
      const Values& report = expected_.Of(*line);
      c.report = ToRecord(report, *line + 1, 0);
      c.fields = Differences(report, v);
      sink.Changed(c);
    });
  }

  ExpectedRecords expected_;
  TableRecords table_;
  LineIndex index_;
  std::vector<uint8_t> lineState_;
  std::vector<bool> recordMatched_;
  size_t matchedLines_ = 0, unmatchedLines_ = 0, unmatchedRecords_ = 0;
  SummaryBy byAccount_{of::kClientId}, bySecurity_{of::kTicker};
};

// Keeps everything it is told.
class Collect : public DifferenceSink {
 public:
  explicit Collect(Reconciliation& r) : r_(r) {}
  void Summary(const ReconcileSummary& s) override { r_.summary = s; }
  void Missing(const OutRecord& m) override { r_.missing.push_back(m); }
  void Extra(const OutRecord& e) override { r_.extra.push_back(e); }
  void Changed(const ChangedRecord& c) override { r_.changed.push_back(c); }

 private:
  Reconciliation& r_;
};

// The first line's conversions (its figures and the trade date) made before
// the table is opened, as the export converts before it inserts.
void ConvertFirstLine(ExportLineReader& lines) {
  if (lines.Count() == 0) return;
  TextToNumber(lines.Field(0, line_field::kPrice));
  TextToNumber(lines.Field(0, line_field::kQuantity));
  lines.TradeDateValue();
}

}  // namespace

ReconcileSummary CheckOutputTable(const TradeTable& trades, const MarkedList& marked, const ExportInputs& in,
                                  DifferenceSink& sink, ProgressSink& progress) {
  const std::unique_ptr<ExportLineReader> lines = ReadExportLines(trades, marked, in);
  ConvertFirstLine(*lines);
  Check check(*lines, DeriveOutputTablePath(in.outFileName), progress);
  return check.Run(sink);
}

Reconciliation CheckOutputTable(const TradeTable& trades, const MarkedList& marked, const ExportInputs& in) {
  Reconciliation r;
  Collect collect(r);
  NullProgress none;
  CheckOutputTable(trades, marked, in, collect, none);
  return r;
}

}  // namespace rts
