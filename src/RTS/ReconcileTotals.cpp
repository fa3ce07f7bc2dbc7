#include "RTS/ReconcileTotals.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace rts {

namespace {

size_t HashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

}  // namespace

SummaryRows::SummaryRows() : pending_(kLate) {}

bool SummaryRows::HasKey(const Row& r, std::string_view key) const {
  if (r.keyLength != key.size()) return false;
  if (key.size() <= kInlineKey) return std::memcmp(r.inlineKey, key.data(), key.size()) == 0;
  return KeyOf(r) == key;
}

SummaryRows::Row& SummaryRows::Find(std::string_view key, size_t hash) {
  if ((rows_.size() + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  const uint64_t tag = static_cast<uint64_t>(hash >> 32) << 32;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) {
      if (keys_.size() + key.size() > UINT32_MAX || key.size() > UINT16_MAX)
        throw std::length_error("SummaryRows: keys too long");
      Row& r = rows_.emplace_back();
      r.keyAt = static_cast<uint32_t>(keys_.size());
      r.keyLength = static_cast<uint16_t>(key.size());
      if (key.size() <= kInlineKey) std::memcpy(r.inlineKey, key.data(), key.size());
      keys_.append(key);
      slots_[at] = tag | rows_.size();
      return r;
    }
    if ((slot & kTagMask) != tag) continue;
    Row& r = rows_[(slot & ~kTagMask) - 1];
    if (HasKey(r, key)) return r;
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

void SummaryRows::Prefetch(size_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

// The row the key's first slot names, asked for (a hint: the key may lie
// further on or be new).
void SummaryRows::PrefetchRow(size_t hash) const {
  if (slots_.empty()) return;
  const uint64_t slot = slots_[hash & (slots_.size() - 1)];
  if (slot != 0 && (slot & kTagMask) == static_cast<uint64_t>(hash >> 32) << 32)
    __builtin_prefetch(&rows_[(slot & ~kTagMask) - 1]);
}

// Sums that leave 8 bytes go on in the row's wide sums.
void SummaryRows::AddTo(const Row& r, int which, int64_t& sum, Scaled v) {
  int64_t s;
  if (v >= INT64_MIN && v <= INT64_MAX && !__builtin_add_overflow(sum, static_cast<int64_t>(v), &s)) {
    sum = s;
    return;
  }
  ExactSum& wide = wide_[r.keyAt][which];
  wide.Add(sum);
  wide.Add(v);
  sum = 0;
}

void SummaryRows::AddNow(std::string_view key, size_t hash, Side side, const Figures& f) {
  Row& r = Find(key, hash);
  for (int k = 0; k < 2; ++k) {
    if (!(side & (k == 0 ? kReport : kTable))) continue;
    ++r.records[k];
    AddTo(r, k * 2, r.quantity[k], f.quantity);
    AddTo(r, k * 2 + 1, r.amount[k], f.amount);
  }
}

void SummaryRows::Add(std::string_view key, Side side, const Figures& f) {
  assert(pending_.size() == kLate);  // not sorted yet
  const size_t hash = HashOf(key);
  if (key.size() > kPendingKey) {
    Flush();
    AddNow(key, hash, side, f);
    return;
  }
  if (pendingCount_ == kLate) {
    const Pending& oldest = pending_[pendingFirst_];
    AddNow(std::string_view(oldest.key, oldest.keyLength), oldest.hash, oldest.side, oldest.figures);
    pendingFirst_ = (pendingFirst_ + 1) % kLate;
    --pendingCount_;
  }
  if (pendingCount_ >= kLate / 2) PrefetchRow(pending_[(pendingFirst_ + pendingCount_ - kLate / 2) % kLate].hash);
  Pending& p = pending_[(pendingFirst_ + pendingCount_) % kLate];
  p.hash = hash;
  p.side = side;
  p.figures = f;
  p.keyLength = static_cast<uint32_t>(key.size());
  std::memcpy(p.key, key.data(), key.size());
  ++pendingCount_;
  Prefetch(hash);
}

void SummaryRows::Flush() {
  for (; pendingCount_ > 0; --pendingCount_) {
    const Pending& p = pending_[pendingFirst_];
    AddNow(std::string_view(p.key, p.keyLength), p.hash, p.side, p.figures);
    pendingFirst_ = (pendingFirst_ + 1) % kLate;
  }
}

void SummaryRows::Sort() {
  Flush();
  std::vector<uint64_t>().swap(slots_);
  std::vector<Pending>().swap(pending_);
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
