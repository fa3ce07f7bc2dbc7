#include "RTS/TradeTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <unordered_map>
#include <deque>

#include "RTS/ReportSource.h"
#include "Utils/LargeArray.h"

namespace rts {

const std::array<TradeColumnInfo, kTradeColumns> kTradeColumnInfo = {{
    {"Клиент", 64},
    {"Опер.", 35},
    {"Дата сделки", 70},
    {"Время сделки", 75},
    {"Транзакция", 75},
    {"Код ЦБ", 64},
    {"Цена", 64},
    {"Колич.", 50},
    {"Сумма", 64},
    {"Валюта", 45},
    {"Контрагент", 64},
    {"Статус", 64},
    {"Схема", 35},
    {"Дата расчетов", 64},
    {"Комментарий", 150},
}};

// Layout: the cells of one row lie one after another in the byte arena; a
// row is found by its start offset and the end offsets of its fifteen cells
// relative to that start (16-bit, so a row costs 38 bytes besides its text).
// A rewritten cell writes the whole row anew at the arena's end, unless the
// new text has the old length, when it is overwritten in place.  A row whose
// text does not fit 16-bit offsets (never seen in a real report) is kept
// apart as whole strings.  Rows taken over from another table keep their
// text in that table's arena, held as a further segment; the top byte of a
// row's start offset names its segment (0 = the table's own arena,
// kSourceSegment the report's mapped bytes).
//
// A line row (kLineBit in its start) points at the report line it came
// from instead: each cell is 16 bits, either where it lies in the line
// (start in the low byte, length below 128 above it) or, with kPooled, the
// number of a text kept once in its part's pool (the operation and the
// security code, which the reader builds, and cells too long for 7 bits).
namespace {

// Cells are short: copied as two overlapping words of the largest size
// that fits (so no byte loop), with a library call only for long ones.
template <typename W>
inline void CopyTwo(char* to, const char* from, size_t n) {
  W a, b;
  std::memcpy(&a, from, sizeof a);
  std::memcpy(&b, from + n - sizeof b, sizeof b);
  std::memcpy(to, &a, sizeof a);
  std::memcpy(to + n - sizeof b, &b, sizeof b);
}

inline void CopySmall(char* to, const char* from, size_t n) {
  if (n >= 8) {
    if (n <= 16) {
      CopyTwo<uint64_t>(to, from, n);
    } else {
      std::memcpy(to, from, n);
    }
  } else if (n >= 4) {
    CopyTwo<uint32_t>(to, from, n);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

}  // namespace

struct TradeTable::Impl {
  static constexpr uint64_t kSpilled = std::numeric_limits<uint64_t>::max();
  static constexpr int kSegmentShift = 56;
  static constexpr uint64_t kLineBit = uint64_t{1} << (kSegmentShift - 1);
  static constexpr uint64_t kOffsetMask = kLineBit - 1;
  static constexpr uint64_t kLowMask = (uint64_t{1} << kSegmentShift) - 1;  // offset and kLineBit
  static constexpr uint64_t kSourceSegment = 254;
  static constexpr size_t kMaxSegments = 253;  // 254 is the source; 255 would clash with kSpilled
  static constexpr uint16_t kPooled = 0x8000;
  static constexpr size_t kMaxLine = 255;        // a line row's cells start within one byte
  static constexpr size_t kMaxInlineCell = 127;  // and are at most 7 bits long
  static constexpr size_t kMaxPooled = 0x7FFF;
  using Ends = std::array<uint16_t, kTradeColumns>;

  // Texts kept once for the line rows of a part.  Every line asks for its
  // operations and security code, nearly always a text already kept: a
  // small table of recent short texts, indexed by their bytes, answers
  // those before the hash map is asked.
  // Invariant: ids maps each text of `texts` to its index; deque elements
  // never move; a used slot of `recent` holds the key of texts[id].
  struct Pool {
    // A text of at most 16 bytes as two words and its length: the words
    // hold every byte (see KeyOf), so equal keys are equal texts.
    struct Key {
      uint64_t a = 0, b = 0;
      uint32_t n = UINT32_MAX;  // no text
      bool operator==(const Key&) const = default;
    };
    struct Slot {
      Key key;
      uint16_t id = 0;
    };
    static constexpr size_t kRecentBits = 10;
    static constexpr size_t kMaxKeyed = 16;

    std::deque<std::string> texts;
    std::unordered_map<std::string_view, uint16_t> ids;
    std::unique_ptr<Slot[]> recent;  // 2^kRecentBits slots, made on first use

    // The words of a short text: its first and last eight bytes (or four,
    // or three single bytes), which overlap rather than leave any out.
    static Key KeyOf(std::string_view t) {
      const char* p = t.data();
      const size_t n = t.size();
      Key k;
      k.n = static_cast<uint32_t>(n);
      if (n >= 8) {
        std::memcpy(&k.a, p, 8);
        std::memcpy(&k.b, p + n - 8, 8);
      } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + n - 4, 4);
        k.a = x | uint64_t{y} << 32;
      } else if (n > 0) {
        k.a = uint64_t{static_cast<unsigned char>(p[0])} | uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
              uint64_t{static_cast<unsigned char>(p[n - 1])} << 16;
      }
      return k;
    }
    static size_t SlotOf(const Key& k) {
      const uint64_t h = (k.a * 0x9E3779B97F4A7C15ull) ^ (k.b * 0xC2B2AE3D27D4EB4Full) ^ k.n;
      return static_cast<size_t>((h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull >> (64 - kRecentBits));
    }

    // The number of `text`, kept anew when it is not yet; -1 when full.
    int Intern(std::string_view text) {
      if (text.size() > kMaxKeyed) return Find(text);
      if (!recent) recent = std::make_unique<Slot[]>(size_t{1} << kRecentBits);
      const Key key = KeyOf(text);
      Slot& slot = recent[SlotOf(key)];
      if (slot.key == key) return slot.id;
      const int id = Find(text);
      if (id >= 0) slot = Slot{key, static_cast<uint16_t>(id)};
      return id;
    }

   private:
    int Find(std::string_view text) {
      if (const auto it = ids.find(text); it != ids.end()) return it->second;
      if (texts.size() >= kMaxPooled) return -1;
      texts.emplace_back(text);
      const auto id = static_cast<uint16_t>(texts.size() - 1);
      ids.emplace(texts.back(), id);
      return id;
    }
  };

  // The byte arena: malloc'ed so that growing it can move pages instead of
  // copying them, and so that reserved room costs nothing until written.
  struct Arena {
    char* data = nullptr;
    size_t size = 0, cap = 0;
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena() { std::free(data); }
    void Reserve(size_t n) {
      if (n <= cap) return;
      char* p = static_cast<char*>(std::realloc(data, n));
      if (!p) throw std::bad_alloc();
      data = p;
      cap = n;
      AdviseLargePages(p, n);
    }
    // Room for n more bytes; returns where they go.
    char* Grow(size_t n) {
      if (size + n > cap) Reserve(std::max(size + n, cap + cap / 2 + 4096));
      char* at = data + size;
      size += n;
      return at;
    }
    void Swap(Arena& o) noexcept {
      std::swap(data, o.data);
      std::swap(size, o.size);
      std::swap(cap, o.cap);
    }
  };
  // The row index in parts of consecutive rows: a table's rows taken over
  // by Append keep their part instead of being copied into this one.
  struct Part {
    std::vector<uint64_t> start;  // per row: offset, and segment in the top byte
    std::vector<Ends> ends;       // per row: end of each cell, from its start (line rows: see above)
    std::unique_ptr<Pool> pool = std::make_unique<Pool>();
  };
  Arena arena;
  std::vector<std::unique_ptr<Arena>> segments;  // segment k + 1
  std::vector<Part> parts{1};                   // never empty; rows are added to the last
  size_t rows = 0;
  std::unordered_map<size_t, TradeRow> spilled;  // key row - 1
  std::shared_ptr<const ReportSource> source;
  const char* sourceData = nullptr;  // source's bytes, cached
  size_t sourceSize = 0;

  const char* SegmentBase(uint64_t segment) const {
    if (segment == 0) return arena.data;
    if (segment == kSourceSegment) return sourceData;
    return segments[segment - 1]->data;
  }

  // The part that holds row index i, and i made an index into it.
  const Part& PartOf(size_t& i) const {
    const Part* p = parts.data();
    while (i >= p->start.size()) i -= (p++)->start.size();
    return *p;
  }
  Part& PartOf(size_t& i) { return const_cast<Part&>(std::as_const(*this).PartOf(i)); }

  std::string_view Get(size_t i, int column) const {
    size_t k = i;
    const Part& p = PartOf(k);
    const uint64_t s = p.start[k];
    if (s == kSpilled) return spilled.at(i)[column];
    const char* base = SegmentBase(s >> kSegmentShift) + (s & kOffsetMask);
    const Ends& e = p.ends[k];
    if (s & kLineBit) {
      const uint16_t c = e[column];
      if (c & kPooled) return p.pool->texts[c & kMaxPooled];
      return std::string_view(base + (c & 0xFF), (c >> 8) & kMaxInlineCell);
    }
    const uint16_t from = column == 0 ? 0 : e[column - 1];
    return std::string_view(base + from, e[column] - from);
  }

  // Writes the cells as row i (i == rows appends).
  void Put(size_t i, const std::array<std::string_view, kTradeColumns>& cells) {
    size_t total = 0;
    for (const auto& c : cells) total += c.size();
    if (i == rows) {
      parts.back().start.push_back(0);
      parts.back().ends.emplace_back();
      ++rows;
    }
    size_t k = i;
    Part& p = PartOf(k);
    if (total > std::numeric_limits<uint16_t>::max()) {
      TradeRow row;
      for (int c = 0; c < kTradeColumns; ++c) row[c] = std::string(cells[c]);
      spilled[i] = std::move(row);
      p.start[k] = kSpilled;
      return;
    }
    if (!spilled.empty()) spilled.erase(i);
    p.start[k] = arena.size;
    char* out = arena.Grow(total);
    Ends& e = p.ends[k];
    uint16_t at = 0;
    for (int c = 0; c < kTradeColumns; ++c) {
      CopySmall(out + at, cells[c].data(), cells[c].size());
      at = static_cast<uint16_t>(at + cells[c].size());
      e[c] = at;
    }
  }

  // The cells of a line row in `line`; false when one cannot be kept so.
  // With `original` (see AddLineRows), a cell is kept in the line only when
  // the original bytes read the same.
  bool EncodeLine(std::string_view line, const char* original, const TradeCells& cells, Pool& pool, Ends& out) {
    const char* from = line.data();
    for (int c = 0; c < kTradeColumns; ++c) {
      const std::string_view v = cells[c];
      const bool inLine = v.data() >= from && v.data() + v.size() <= from + line.size() && v.size() <= kMaxInlineCell;
      if (v.empty()) {
        out[c] = 0;
      } else if (inLine && (!original || std::memcmp(original + (v.data() - from), v.data(), v.size()) == 0)) {
        out[c] = static_cast<uint16_t>(static_cast<size_t>(v.data() - from) | (v.size() << 8));
      } else {
        const int id = pool.Intern(v);
        if (id < 0) return false;
        out[c] = static_cast<uint16_t>(kPooled | id);
      }
    }
    return true;
  }

  // Appends the line rows; false (nothing added) when they cannot be kept so.
  bool PutLineRows(std::string_view line, const TradeCells& first, const TradeCells* second, const char* original) {
    if (line.size() > kMaxLine) return false;
    if (original && !InSource(std::string_view(original, line.size()))) original = nullptr;  // the copy is kept
    Part& p = parts.back();
    Ends e1, e2;
    if (!EncodeLine(line, original, first, *p.pool, e1) || (second && !EncodeLine(line, original, *second, *p.pool, e2)))
      return false;
    if (original) line = std::string_view(original, line.size());
    uint64_t at;
    if (InSource(line)) {
      at = (kSourceSegment << kSegmentShift) | kLineBit | static_cast<uint64_t>(line.data() - sourceData);
    } else {
      at = kLineBit | arena.size;
      if (!line.empty()) std::memcpy(arena.Grow(line.size()), line.data(), line.size());
    }
    p.start.push_back(at);
    p.ends.push_back(e1);
    ++rows;
    if (second) {
      p.start.push_back(at);
      p.ends.push_back(e2);
      ++rows;
    }
    return true;
  }

  bool InSource(std::string_view bytes) const {
    return sourceData && bytes.data() >= sourceData && bytes.data() + bytes.size() <= sourceData + sourceSize;
  }

  bool Owned(size_t i) const {
    size_t k = i;
    const uint64_t s = PartOf(k).start[k];
    return s != kSpilled && !(s & kLineBit);
  }

  bool Spilled(size_t i) const {
    size_t k = i;
    return PartOf(k).start[k] == kSpilled;
  }
};

TradeTable::TradeTable() : impl_(new Impl) {}
TradeTable::~TradeTable() { delete impl_; }
TradeTable::TradeTable(TradeTable&& other) noexcept : impl_(other.impl_) { other.impl_ = new Impl; }
TradeTable& TradeTable::operator=(TradeTable&& other) noexcept {
  if (this != &other) std::swap(impl_, other.impl_);
  return *this;
}

size_t TradeTable::RowCount() const { return impl_->rows; }

std::string_view TradeTable::Cell(size_t row, int column) const {
  return impl_->Get(row - 1, column);
}

void TradeTable::SetCell(size_t row, int column, std::string_view value) {
  Impl& m = *impl_;
  const size_t i = row - 1;
  if (m.Spilled(i)) {
    TradeRow copy = m.spilled.at(i);
    copy[column] = std::string(value);
    std::array<std::string_view, kTradeColumns> cells;
    for (int c = 0; c < kTradeColumns; ++c) cells[c] = copy[c];
    m.Put(i, cells);
    return;
  }
  const std::string_view old = m.Get(i, column);
  if (m.Owned(i) && old.size() == value.size()) {
    std::memmove(const_cast<char*>(old.data()), value.data(), value.size());
    return;
  }
  // The old cells are copied out first: appending may move the arena.
  TradeRow copy = Row(row);
  copy[column] = std::string(value);
  std::array<std::string_view, kTradeColumns> cells;
  for (int c = 0; c < kTradeColumns; ++c) cells[c] = copy[c];
  m.Put(i, cells);
}

TradeRow TradeTable::Row(size_t row) const {
  TradeRow r;
  for (int c = 0; c < kTradeColumns; ++c) r[c] = std::string(Cell(row, c));
  return r;
}

size_t TradeTable::AddRow(const TradeCells& cells) {
  impl_->Put(impl_->rows, cells);
  return impl_->rows;
}

void TradeTable::AddLineRows(std::string_view line, const TradeCells& first, const TradeCells* second,
                             const char* original) {
  if (impl_->PutLineRows(line, first, second, original)) return;
  AddRow(first);
  if (second) AddRow(*second);
}

void TradeTable::SetSource(std::shared_ptr<const ReportSource> source) {
  Impl& m = *impl_;
  m.sourceData = source ? source->data() : nullptr;
  m.sourceSize = source ? source->size() : 0;
  m.source = std::move(source);
}

const std::shared_ptr<const ReportSource>& TradeTable::Source() const { return impl_->source; }

void TradeTable::Clear() {
  Impl fresh;
  impl_->arena.Swap(fresh.arena);
  impl_->parts.swap(fresh.parts);
  std::swap(impl_->rows, fresh.rows);
  impl_->spilled.swap(fresh.spilled);
  impl_->segments.swap(fresh.segments);
  impl_->source.swap(fresh.source);
  impl_->sourceData = nullptr;
  impl_->sourceSize = 0;
}

void TradeTable::Reserve(size_t rows, size_t bytes) {
  Impl& m = *impl_;
  Impl::Part& p = m.parts.back();
  const size_t more = rows > m.rows ? rows - m.rows : 0;
  if (p.start.size() + more > p.start.capacity()) {
    p.start.reserve(p.start.size() + more);
    p.ends.reserve(p.start.size() + more);
    AdviseLargePages(p.start.data(), p.start.capacity() * sizeof p.start[0]);
    AdviseLargePages(p.ends.data(), p.ends.capacity() * sizeof p.ends[0]);
  }
  m.arena.Reserve(bytes);
}

size_t TradeTable::MemoryBytes() const {
  const Impl& m = *impl_;
  size_t bytes = m.arena.cap;
  for (const auto& a : m.segments) bytes += a->cap;
  for (const Impl::Part& p : m.parts)
    bytes += p.start.capacity() * sizeof p.start[0] + p.ends.capacity() * sizeof(Impl::Ends);
  // A spilled row: its cells as strings and its node in the map.
  for (const auto& [i, row] : m.spilled) {
    bytes += sizeof row + 64;
    for (const std::string& cell : row) bytes += cell.capacity();
  }
  return bytes;
}

void TradeTable::Append(TradeTable&& other) {
  Impl& m = *impl_;
  Impl& o = *other.impl_;
  if (this == &other || o.rows == 0) return;
  // Rows in the other table's source point into the same bytes here.
  if (o.source && m.source && o.source != m.source) throw std::invalid_argument("TradeTable: tables of two reports joined");
  if (o.source && !m.source) SetSource(o.source);
  // Segment numbers of the other table's arenas here: its own arena, then
  // its segments in turn.  Only arenas that hold rows are taken.
  std::vector<uint64_t> to(1 + o.segments.size(), 0);
  auto take = [&m](std::unique_ptr<Impl::Arena> a) -> uint64_t {
    if (m.segments.size() >= Impl::kMaxSegments) throw std::length_error("TradeTable: too many segments");
    m.segments.push_back(std::move(a));
    return m.segments.size();
  };
  if (o.arena.size) {
    auto a = std::make_unique<Impl::Arena>();
    a->Swap(o.arena);
    to[0] = take(std::move(a));
  }
  for (size_t k = 0; k < o.segments.size(); ++k) to[k + 1] = take(std::move(o.segments[k]));

  // The other table's rows keep their parts, their offsets pointed at the
  // segments their text now is.
  const size_t base = m.rows;
  for (Impl::Part& p : o.parts) {
    for (uint64_t& s : p.start)
      if (s != Impl::kSpilled && (s >> Impl::kSegmentShift) != Impl::kSourceSegment)
        s = (to[s >> Impl::kSegmentShift] << Impl::kSegmentShift) | (s & Impl::kLowMask);
  }
  if (m.parts.back().start.empty()) m.parts.pop_back();
  for (Impl::Part& p : o.parts)
    if (!p.start.empty()) m.parts.push_back(std::move(p));
  m.rows += o.rows;
  for (auto& [i, row] : o.spilled) m.spilled[base + i] = std::move(row);
  other.Clear();
}

bool TradeTable::SameTradeKey(size_t rowA, size_t rowB) const {
  return Cell(rowA, Client) == Cell(rowB, Client) &&
         Cell(rowA, Operation) == Cell(rowB, Operation) &&
         Cell(rowA, Transaction) == Cell(rowB, Transaction);
}

}  // namespace rts
