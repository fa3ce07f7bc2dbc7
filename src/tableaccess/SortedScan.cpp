#include "tableaccess/SortedScan.h"

#include "Utils/Platform.h"
#include "tableaccess/DbfFile.h"
#include "tableaccess/RecordReader.h"

#include <cassert>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rts::dbf {

namespace {

bool Used(uint64_t usedColumns, size_t field) { return (usedColumns >> std::min<size_t>(field, 63)) & 1; }

// A field's bytes as a distinct value: trailing blanks (and NULs) dropped,
// and leading blanks of all but text fields.
std::string_view TrimmedField(const Field& f, const char* v) {
  const char* e = EndWithoutPadding(v, f.width);
  if (f.type != 'C' && f.type != 'M')
    while (v < e && *v == ' ') ++v;
  return std::string_view(v, static_cast<size_t>(e - v));
}

// A hash of a field's bytes, eight at a time.
uint64_t HashBytes(const char* p, size_t n) {
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  auto mix = [&h](uint64_t w) {
    h ^= w;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
  };
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    mix(w);
  }
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    mix(w);
  }
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// The memory the engine gives one sort.
uint64_t SortBudget() {
  static const uint64_t budget = [] {
    return std::max<uint64_t>(uint64_t{256} << 20, platform::PhysicalMemory() / 4);
  }();
  return budget;
}

}  // namespace

// ---------------------------------------------------------------------------
// DistinctValues

uint32_t SortedScan::DistinctValues::IdOf(const char* stored) {
  const size_t width = field_.width;
  const uint64_t hash = HashBytes(stored, width);
  const uint64_t tag = hash & 0xFFFFFFFF00000000ull;
  if ((ends_.size() + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) {
      const auto id = static_cast<uint32_t>(ends_.size());
      slots_[at] = tag | (id + uint64_t{1});
      stored_.append(stored, width);
      bytes_.append(TrimmedField(field_, stored));
      ends_.push_back(bytes_.size());
      assert(ends_.size() * 2 <= slots_.size() && stored_.size() == ends_.size() * width);
      return id;
    }
    const auto id = static_cast<uint32_t>((slot & 0xFFFFFFFFu) - 1);
    if ((slot & 0xFFFFFFFF00000000ull) == tag &&
        std::memcmp(stored_.data() + static_cast<size_t>(id) * width, stored, width) == 0)
      return id;
  }
}

uint32_t SortedScan::DistinctValues::RunIdOf(const char* stored) {
  const std::string_view value = TrimmedField(field_, stored);
  if (!ends_.empty() && Trimmed(ends_.size() - 1) == value) return static_cast<uint32_t>(ends_.size() - 1);
  bytes_.append(value);
  ends_.push_back(bytes_.size());
  return static_cast<uint32_t>(ends_.size() - 1);
}

Value SortedScan::DistinctValues::ValueOf(size_t id) const {
  const std::string_view v = Trimmed(id);
  return DecodeField(field_, v.data(), v.size());
}

// A text field's value is its trimmed bytes, ordered byte by byte as
// CompareValues orders text: no need to decode it.
int SortedScan::DistinctValues::Compare(size_t a, size_t b) const {
  if (field_.type != 'C' && field_.type != 'M') return CompareValues(ValueOf(a), ValueOf(b));
  const int c = Trimmed(a).compare(Trimmed(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void SortedScan::DistinctValues::Grow() {
  std::vector<uint64_t> slots(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots.size() - 1;
  for (uint64_t slot : slots_) {
    if (slot == 0) continue;
    const uint32_t id = static_cast<uint32_t>((slot & 0xFFFFFFFFu) - 1);
    size_t at = HashBytes(stored_.data() + static_cast<size_t>(id) * field_.width, field_.width) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = slot;
  }
  slots_ = std::move(slots);
}

std::string_view SortedScan::DistinctValues::Trimmed(size_t id) const {
  const uint64_t from = id == 0 ? 0 : ends_[id - 1];
  return std::string_view(bytes_).substr(from, ends_[id] - from);
}

// ---------------------------------------------------------------------------
// SortedScan

std::string SortedScan::Plan(uint64_t usedColumns, const std::vector<Key>& keys) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "u%llx", static_cast<unsigned long long>(usedColumns));
  std::string plan = buf;
  for (const Key& k : keys) {
    plan += 'k';
    plan += std::to_string(k.column);
    if (k.desc) plan += 'd';
  }
  return plan;
}

bool SortedScan::ParsePlan(const char* plan, size_t fieldCount, uint64_t& usedColumns, std::vector<Key>& keys) {
  const char* p = plan;
  if (!p || *p++ != 'u') return false;
  char* next = nullptr;
  usedColumns = std::strtoull(p, &next, 16);
  p = next;
  keys.clear();
  while (*p == 'k') {
    Key k;
    k.column = static_cast<int>(std::strtol(p + 1, &next, 10));
    p = next;
    k.desc = *p == 'd';
    if (k.desc) ++p;
    if (k.column < -1 || k.column >= static_cast<int>(fieldCount)) return false;
    keys.push_back(k);
  }
  return *p == '\0';
}

bool SortedScan::Fits(const std::vector<Field>& fields, uint64_t records, uint64_t usedColumns,
                      const std::vector<Key>& keys) {
  // Per row: the record number, a number per key, the bytes of the other
  // used columns, every key's bytes (all values distinct, the worst case)
  // and room for the sort.
  uint64_t perRow = 4 + 32;
  std::vector<bool> isKey(fields.size(), false);
  for (const Key& k : keys) {
    perRow += 4;
    if (k.column >= 0 && static_cast<size_t>(k.column) < fields.size()) {
      isKey[static_cast<size_t>(k.column)] = true;
      perRow += 2 * uint64_t{fields[static_cast<size_t>(k.column)].width};
    }
  }
  for (size_t i = 0; i < fields.size(); ++i)
    if (Used(usedColumns, i) && !isKey[i]) perRow += fields[i].width;
  return perRow * (records + 1) < SortBudget();
}

SortedScan::SortedScan(DbfFile& file, uint64_t usedColumns, std::vector<Key> keys)
    : keys_(std::move(keys)), fields_(file.Fields()) {
  const bool keysAreFields =
      !keys_.empty() && std::all_of(keys_.begin(), keys_.end(), [](const Key& k) { return k.column >= 0; });
  if (keysAreFields && ReadAll(file, usedColumns, true)) {
    inOrder_ = true;
    GroupFirstKeyInOrder();
    return;
  }
  ReadAll(file, usedColumns, false);
  std::vector<uint64_t> range;
  const auto rankOf = RankDistinct(fields_, range);
  Sort(rankOf, range);
  GroupFirstKey(rankOf);
}

// The groups of equal first keys of rows read in order: a new group where
// the first key's value changes.
void SortedScan::GroupFirstKeyInOrder() {
  if (keys_[0].desc) return;
  const DistinctValues& first = distinct_[0];
  const size_t nKeys = keys_.size();
  for (size_t row = 0; row < rows_; ++row) {
    const uint32_t id = ids_[row * nKeys];
    if (row > 0 && id == ids_[(row - 1) * nKeys]) continue;
    const Value v = first.ValueOf(id);
    if (row > 0 && CompareValues(groupValue_.back(), v) == 0) continue;
    groupValue_.push_back(v);
    groupStart_.push_back(row);
  }
}

// The groups of equal first keys, which the sort has made runs of rows.
void SortedScan::GroupFirstKey(const std::vector<std::vector<uint32_t>>& rankOf) {
  if (keys_.empty() || keys_[0].column < 0 || keys_[0].desc) return;
  const size_t nKeys = keys_.size();
  uint32_t last = 0;
  for (size_t row = 0; row < rows_; ++row) {
    const uint32_t id = ids_[row * nKeys];
    const uint32_t rank = rankOf[0][id];
    if (row > 0 && rank == last) continue;
    groupValue_.push_back(cells_[0][id]);
    groupStart_.push_back(row);
    last = rank;
  }
}

std::pair<size_t, size_t> SortedScan::EqualRange(const Value& v) const {
  const auto at = std::lower_bound(groupValue_.begin(), groupValue_.end(), v,
                                   [](const Value& a, const Value& b) { return CompareValues(a, b) < 0; });
  if (at == groupValue_.end() || CompareValues(*at, v) != 0) return {0, 0};
  const size_t g = static_cast<size_t>(at - groupValue_.begin());
  return {groupStart_[g], g + 1 < groupStart_.size() ? groupStart_[g + 1] : rows_};
}

// One pass over the file: the record number of each live record, the id
// of its value in each key's distinct values, the bytes of its other used
// columns.  With `inOrder`, for a file whose records may already stand in
// the order asked for (a result table written in it, say): a key's value
// takes a new id only where it differs from the row before, and the pass
// gives up, false, at the first record out of that order (the caller then
// starts again without).
bool SortedScan::ReadAll(DbfFile& file, uint64_t usedColumns, bool inOrder) {
  const size_t nKeys = keys_.size();
  slot_.assign(fields_.size(), kUnused);
  rowBytes_ = 0;
  for (size_t k = 0; k < nKeys; ++k)
    if (keys_[k].column >= 0) slot_[static_cast<size_t>(keys_[k].column)] = -1 - static_cast<int>(k);
  std::vector<std::pair<size_t, size_t>> copies;  // offset and width of the non-key columns
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (Used(usedColumns, i) && slot_[i] == kUnused) {
      slot_[i] = static_cast<int>(rowBytes_);
      rowBytes_ += fields_[i].width;
      copies.emplace_back(fields_[i].offset, fields_[i].width);
    }
  }
  std::vector<size_t> keyOffset(nKeys, SIZE_MAX);
  distinct_.clear();
  distinct_.reserve(nKeys);
  for (size_t k = 0; k < nKeys; ++k) {
    const int col = keys_[k].column;
    distinct_.emplace_back(col >= 0 ? fields_[static_cast<size_t>(col)] : Field{});
    if (col >= 0) keyOffset[k] = fields_[static_cast<size_t>(col)].offset;
  }
  const uint64_t count = file.RecordCount();
  recno_ = LargeArray<uint32_t>(count);
  ids_ = LargeArray<uint32_t>(count * nKeys);
  arena_ = LargeArray<char>(count * rowBytes_);
  size_t rows = 0;
  uint32_t* id = ids_.data();
  RecordReader reader(file);
  for (bool more = reader.Seek(0, count); more; more = reader.Next()) {
    const char* rec = reader.Record();
    recno_[rows] = static_cast<uint32_t>(reader.Index());
    if (!inOrder) {
      for (size_t k = 0; k < nKeys; ++k)
        *id++ = keyOffset[k] == SIZE_MAX ? 0 : distinct_[k].IdOf(rec + keyOffset[k]);
    } else {
      for (size_t k = 0; k < nKeys; ++k) *id++ = distinct_[k].RunIdOf(rec + keyOffset[k]);
      if (rows > 0 && ComesBefore(id - nKeys, id - 2 * nKeys)) return false;
    }
    char* out = arena_.data() + rows * rowBytes_;
    for (const auto& [from, width] : copies) {
      std::memcpy(out, rec + from, width);
      out += width;
    }
    ++rows;
  }
  rows_ = rows;
  return true;
}

// True when the row whose key ids are `row` must come before the one whose
// ids are `before` (ids of one pass in order, where equal ids are equal
// values).
bool SortedScan::ComesBefore(const uint32_t* row, const uint32_t* before) const {
  for (size_t k = 0; k < keys_.size(); ++k) {
    if (row[k] == before[k]) continue;
    const int c = distinct_[k].Compare(row[k], before[k]);
    if (c != 0) return keys_[k].desc ? c > 0 : c < 0;
  }
  return false;
}

// The rank of each key's distinct values (equal values share a rank,
// descending terms reversed); `range` gets the number of ranks per key.
std::vector<std::vector<uint32_t>> SortedScan::RankDistinct(const std::vector<Field>& fields,
                                                          std::vector<uint64_t>& range) {
  const size_t nKeys = keys_.size();
  std::vector<std::vector<uint32_t>> rankOf(nKeys);
  cells_.resize(nKeys);
  range.assign(nKeys, 0);
  for (size_t k = 0; k < nKeys; ++k) {
    const int col = keys_[k].column;
    if (col < 0) {
      range[k] = rows_;
      continue;
    }
    const Field& f = fields[static_cast<size_t>(col)];
    const DistinctValues& values = distinct_[k];
    std::vector<Value>& cells = cells_[k];
    cells.reserve(values.Count());
    for (size_t id = 0; id < values.Count(); ++id) {
      const std::string_view v = values.Trimmed(id);
      cells.push_back(DecodeField(f, v.data(), v.size()));
    }
    std::vector<uint32_t> byValue(cells.size());
    for (uint32_t i = 0; i < byValue.size(); ++i) byValue[i] = i;
    std::sort(byValue.begin(), byValue.end(),
              [&cells](uint32_t a, uint32_t b) { return CompareValues(cells[a], cells[b]) < 0; });
    rankOf[k].assign(cells.size(), 0);
    uint32_t rank = 0;
    for (size_t i = 0; i < byValue.size(); ++i) {
      if (i > 0 && CompareValues(cells[byValue[i - 1]], cells[byValue[i]]) != 0) ++rank;
      rankOf[k][byValue[i]] = rank;
    }
    range[k] = static_cast<uint64_t>(rank) + 1;
    if (keys_[k].desc)
      for (auto& r : rankOf[k]) r = rank - r;
  }
  return rankOf;
}

// Sorts the rows by their ranks: by one number made of the ranks when that
// fits 64 bits (nothing to do when the rows are in order already, a
// counting sort when there are few such numbers, as in a grouping, else a
// radix sort of the numbers), else term by term.  Stable in every case.
void SortedScan::Sort(const std::vector<std::vector<uint32_t>>& rankOf, const std::vector<uint64_t>& range) {
  const size_t nKeys = keys_.size();
  const size_t rows = rows_;
  auto rankAt = [&](size_t row, size_t k) -> uint64_t {
    if (keys_[k].column < 0) return keys_[k].desc ? rows - 1 - row : row;
    return rankOf[k][ids_[row * nKeys + k]];
  };
  auto composite = [&](size_t row) {
    uint64_t key = 0;
    for (size_t k = 0; k < nKeys; ++k) key = key * range[k] + rankAt(row, k);
    return key;
  };
  bool fits = true;
  unsigned __int128 product = 1;
  for (size_t k = 0; k < nKeys; ++k) {
    product *= range[k];
    if (product > (static_cast<unsigned __int128>(1) << 63)) fits = false;
  }
  LargeArray<uint32_t> order(rows);
  if (fits) {
    LargeArray<uint64_t> keys(rows);
    bool inOrder = true;  // a table written in this order (a result table, say) needs no sort
    for (size_t row = 0; row < rows; ++row) {
      keys[row] = composite(row);
      inOrder = inOrder && (row == 0 || keys[row - 1] <= keys[row]);
    }
    if (inOrder) return;
    if (product <= rows * 4 + 1024) {
      std::vector<uint32_t> start(static_cast<size_t>(product) + 1, 0);
      for (size_t row = 0; row < rows; ++row) ++start[keys[row] + 1];
      for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
      for (uint32_t row = 0; row < rows; ++row) order[start[keys[row]]++] = row;
    } else {
      // Least significant digit first, eleven bits at a time, each pass
      // stable: the numbers and their rows move together.
      LargeArray<uint64_t> keysOut(rows);
      LargeArray<uint32_t> orderOut(rows);
      for (size_t row = 0; row < rows; ++row) order[row] = static_cast<uint32_t>(row);
      const int bits = std::bit_width(static_cast<uint64_t>(product - 1));
      constexpr int kDigit = 11;
      std::vector<size_t> start((size_t{1} << kDigit) + 1);
      for (int shift = 0; shift < bits; shift += kDigit) {
        std::fill(start.begin(), start.end(), 0);
        for (size_t i = 0; i < rows; ++i) ++start[((keys[i] >> shift) & ((1u << kDigit) - 1)) + 1];
        for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        for (size_t i = 0; i < rows; ++i) {
          const size_t at = start[(keys[i] >> shift) & ((1u << kDigit) - 1)]++;
          keysOut[at] = keys[i];
          orderOut[at] = order[i];
        }
        keys.swap(keysOut);
        order.swap(orderOut);
      }
    }
  } else {
    for (uint32_t row = 0; row < rows; ++row) order[row] = row;
    std::stable_sort(order.data(), order.data() + rows, [&](uint32_t a, uint32_t b) {
      for (size_t k = 0; k < nKeys; ++k) {
        const uint64_t x = rankAt(a, k), y = rankAt(b, k);
        if (x != y) return x < y;
      }
      return false;
    });
  }
  LayOutInOrder(order);
}

// Stores the rows in their output order, so that handing them to SQLite
// reads memory front to back.  One array at a time, so that only one is
// held twice.
void SortedScan::LayOutInOrder(const LargeArray<uint32_t>& order) {
  const size_t nKeys = keys_.size();
  if (nKeys) {
    LargeArray<uint32_t> ids(rows_ * nKeys);
    for (size_t i = 0; i < rows_; ++i)
      for (size_t k = 0; k < nKeys; ++k) ids[i * nKeys + k] = ids_[order[i] * nKeys + k];
    ids_ = std::move(ids);
  }
  {
    LargeArray<uint32_t> recno(rows_);
    for (size_t i = 0; i < rows_; ++i) recno[i] = recno_[order[i]];
    recno_ = std::move(recno);
  }
  if (rowBytes_) {
    LargeArray<char> arena(rows_ * rowBytes_);
    for (size_t i = 0; i < rows_; ++i)
      std::memcpy(arena.data() + i * rowBytes_, arena_.data() + order[i] * rowBytes_, rowBytes_);
    arena_ = std::move(arena);
  }
}

Value SortedScan::ValueAt(size_t row, size_t field) const {
  const int slot = slot_[field];
  if (slot == kUnused) return Value{};
  if (slot < 0) {
    const size_t k = static_cast<size_t>(-1 - slot);
    const uint32_t id = ids_[row * keys_.size() + k];
    return inOrder_ ? distinct_[k].ValueOf(id) : cells_[k][id];
  }
  const Field& f = fields_[field];
  return DecodeField(f, arena_.data() + row * rowBytes_ + static_cast<size_t>(slot), f.width);
}

}  // namespace rts::dbf
