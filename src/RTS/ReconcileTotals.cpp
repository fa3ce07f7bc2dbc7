#include "RTS/ReconcileTotals.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace rts {

namespace {

size_t HashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

}  // namespace

SummaryRows::Row& SummaryRows::Find(std::string_view key) {
  if ((rows_.size() + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  const size_t hash = HashOf(key);
  const uint64_t tag = static_cast<uint64_t>(hash >> 32) << 32;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) {
      if (keys_.size() + key.size() > UINT32_MAX) throw std::length_error("SummaryRows: keys too long");
      Row r;
      r.keyAt = static_cast<uint32_t>(keys_.size());
      r.keyLength = static_cast<uint32_t>(key.size());
      keys_.append(key);
      rows_.push_back(r);
      slots_[at] = tag | rows_.size();
      return rows_.back();
    }
    if ((slot & kTagMask) != tag) continue;
    Row& r = rows_[(slot & ~kTagMask) - 1];
    if (KeyOf(r) == key) return r;
  }
}

void SummaryRows::Grow() {
  std::vector<uint64_t> slots(std::max<size_t>(64, slots_.size() * 2), 0);
  const size_t mask = slots.size() - 1;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const size_t hash = HashOf(KeyOf(rows_[i]));
    size_t at = hash & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = static_cast<uint64_t>(hash >> 32) << 32 | (i + 1);
  }
  slots_.swap(slots);
}

void SummaryRows::AddTo(const Row& r, int which, Scaled& sum, Scaled v) {
  Scaled s;
  if (!__builtin_add_overflow(sum, v, &s)) {
    sum = s;
    return;
  }
  wide_[r.keyAt][which].Add(sum);
  sum = v;
}

void SummaryRows::Add(std::string_view key, Side side, const Figures& f) {
  Row& r = Find(key);
  for (int k = 0; k < 2; ++k) {
    if (!(side & (k == 0 ? kReport : kTable))) continue;
    ++r.records[k];
    AddTo(r, k * 2, r.quantity[k], f.quantity);
    AddTo(r, k * 2 + 1, r.amount[k], f.amount);
  }
}

void SummaryRows::Sort() {
  std::vector<uint64_t>().swap(slots_);
  std::sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) { return KeyOf(a) < KeyOf(b); });
}

SummaryRow SummaryRows::operator[](size_t i) const {
  const Row& r = rows_[i];
  SummaryRow out;
  out.key = std::string(KeyOf(r));
  const auto wide = wide_.find(r.keyAt);
  Totals* sides[2] = {&out.report, &out.table};
  for (int k = 0; k < 2; ++k) {
    Totals& t = *sides[k];
    t.records = r.records[k];
    if (wide != wide_.end()) {
      t.quantity = wide->second[k * 2];
      t.amount = wide->second[k * 2 + 1];
    }
    t.quantity.Add(r.quantity[k]);
    t.amount.Add(r.amount[k]);
  }
  out.differs = out.report.records != out.table.records || out.report.quantity != out.table.quantity ||
                out.report.amount != out.table.amount;
  return out;
}

}  // namespace rts
