#include "tableaccess/SortedScan.h"

#include "tableaccess/DbfFile.h"
#include "tableaccess/RecordReader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace rts::dbf {

namespace {

struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view v) const { return std::hash<std::string_view>()(v); }
};
struct ViewEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

bool Used(uint64_t usedColumns, size_t field) { return (usedColumns >> std::min<size_t>(field, 63)) & 1; }

// A field's bytes as a distinct value: trailing blanks (and NULs) dropped,
// and leading blanks of all but text fields.
std::string_view Trimmed(const Field& f, const char* v) {
  const char* e = v + f.width;
  while (e > v && (e[-1] == ' ' || e[-1] == '\0')) --e;
  if (f.type != 'C' && f.type != 'M')
    while (v < e && *v == ' ') ++v;
  return std::string_view(v, static_cast<size_t>(e - v));
}

}  // namespace

std::string SortedScan::Plan(uint64_t usedColumns, const std::vector<Key>& keys) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "u%llx", static_cast<unsigned long long>(usedColumns));
  std::string plan = buf;
  for (const Key& k : keys) plan += "k" + std::to_string(k.column) + (k.desc ? "d" : "");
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

SortedScan::SortedScan(DbfFile& file, uint64_t usedColumns, std::vector<Key> keys)
    : keys_(std::move(keys)), fields_(file.Fields()) {
  ReadAll(file, usedColumns);
  std::vector<uint64_t> range;
  const auto rankOf = RankDistinct(fields_, range);
  Sort(rankOf, range);
  GroupFirstKey(rankOf);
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

// One pass over the file: the record number of each live record, the index
// of its value in each key's distinct values, the bytes of its other used
// columns.
void SortedScan::ReadAll(DbfFile& file, uint64_t usedColumns) {
  const size_t nKeys = keys_.size();
  slot_.assign(fields_.size(), kUnused);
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
  distinct_.resize(nKeys);
  std::vector<std::unordered_map<std::string, uint32_t, ViewHash, ViewEqual>> index(nKeys);
  const uint64_t count = file.RecordCount();
  recno_.reserve(count);
  ids_.reserve(count * nKeys);
  arena_.reserve(count * rowBytes_);
  RecordReader reader(file);
  for (bool more = reader.Seek(0, count); more; more = reader.Next()) {
    const char* rec = reader.Record();
    recno_.push_back(reader.Index());
    for (size_t k = 0; k < nKeys; ++k) {
      const int col = keys_[k].column;
      if (col < 0) {
        ids_.push_back(0);
        continue;
      }
      const Field& f = fields_[static_cast<size_t>(col)];
      const std::string_view value = Trimmed(f, rec + f.offset);
      auto it = index[k].find(value);
      if (it == index[k].end()) {
        it = index[k].emplace(std::string(value), static_cast<uint32_t>(distinct_[k].size())).first;
        distinct_[k].emplace_back(value);
      }
      ids_.push_back(it->second);
    }
    for (const auto& [from, width] : copies) arena_.append(rec + from, width);
  }
  rows_ = recno_.size();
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
    const auto& values = distinct_[k];
    std::vector<Value>& cells = cells_[k];
    cells.reserve(values.size());
    for (const auto& v : values) cells.push_back(DecodeField(f, v.data(), v.size()));
    std::vector<uint32_t> byValue(values.size());
    for (uint32_t i = 0; i < byValue.size(); ++i) byValue[i] = i;
    std::sort(byValue.begin(), byValue.end(),
              [&cells](uint32_t a, uint32_t b) { return CompareValues(cells[a], cells[b]) < 0; });
    rankOf[k].assign(values.size(), 0);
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
// fits 64 bits (a counting sort when there are few such numbers, as in a
// grouping), else term by term.  Stable in every case.
void SortedScan::Sort(const std::vector<std::vector<uint32_t>>& rankOf, const std::vector<uint64_t>& range) {
  const size_t nKeys = keys_.size();
  const size_t rows = rows_;
  auto rankAt = [&](size_t row, size_t k) -> uint64_t {
    if (keys_[k].column < 0) return keys_[k].desc ? rows - 1 - row : row;
    return rankOf[k][ids_[row * nKeys + k]];
  };
  bool fits = true;
  unsigned __int128 product = 1;
  for (size_t k = 0; k < nKeys; ++k) {
    product *= range[k];
    if (product > (static_cast<unsigned __int128>(1) << 63)) fits = false;
  }
  std::vector<uint32_t> order(rows);
  if (fits && product <= rows * 4 + 1024) {
    std::vector<uint32_t> keyOf(rows);
    std::vector<uint32_t> start(static_cast<size_t>(product) + 1, 0);
    for (size_t row = 0; row < rows; ++row) {
      uint64_t key = 0;
      for (size_t k = 0; k < nKeys; ++k) key = key * range[k] + rankAt(row, k);
      keyOf[row] = static_cast<uint32_t>(key);
      ++start[key + 1];
    }
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    for (uint32_t row = 0; row < rows; ++row) order[start[keyOf[row]]++] = row;
  } else if (fits) {
    std::vector<std::pair<uint64_t, uint32_t>> keyed(rows);
    for (size_t row = 0; row < rows; ++row) {
      uint64_t key = 0;
      for (size_t k = 0; k < nKeys; ++k) key = key * range[k] + rankAt(row, k);
      keyed[row] = {key, static_cast<uint32_t>(row)};
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t row = 0; row < rows; ++row) order[row] = keyed[row].second;
  } else {
    for (uint32_t row = 0; row < rows; ++row) order[row] = row;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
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
// reads memory front to back.
void SortedScan::LayOutInOrder(const std::vector<uint32_t>& order) {
  const size_t nKeys = keys_.size();
  std::vector<uint32_t> ids(ids_.size());
  std::vector<uint64_t> recno(rows_);
  std::string arena(arena_.size(), '\0');
  for (size_t i = 0; i < rows_; ++i) {
    const uint32_t row = order[i];
    for (size_t k = 0; k < nKeys; ++k) ids[i * nKeys + k] = ids_[row * nKeys + k];
    recno[i] = recno_[row];
    if (rowBytes_) std::memcpy(arena.data() + i * rowBytes_, arena_.data() + row * rowBytes_, rowBytes_);
  }
  ids_ = std::move(ids);
  recno_ = std::move(recno);
  arena_ = std::move(arena);
}

Value SortedScan::ValueAt(size_t row, size_t field) const {
  const int slot = slot_[field];
  if (slot == kUnused) return Value{};
  if (slot < 0) {
    const size_t k = static_cast<size_t>(-1 - slot);
    return cells_[k][ids_[row * keys_.size() + k]];
  }
  const Field& f = fields_[field];
  return DecodeField(f, arena_.data() + row * rowBytes_ + static_cast<size_t>(slot), f.width);
}

}  // namespace rts::dbf
