/*
 * Sums records, quantity and amount per key into compact rows. Add finds or creates a row through
 * the open-addressed slots_, then adds to its both-sides sums or to a one-sided part in only_,
 * spilling 8-byte overflow into wide_. Sort drops slots_ and orders rows; operator[] then folds
 * each part's sums into exact totals. only_ and wide_ are reached through onlyAt and keyAt, which
 * move with their row, so sorting leaves them valid.
 */
#include "RTS/ReconcileTotals.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace rts {

namespace {

size_t HashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

}  // namespace

SummaryRows::Row& SummaryRows::Find(std::string_view key) {
  // Grows before probing, even for a key already present, so at most half the slots are used and a
  // probe always meets an empty slot. With no slots yet, the first call makes 64.
  if ((rows_.size() + 1) * 2 > slots_.size()) Grow();
  const size_t mask = slots_.size() - 1;
  const size_t hash = HashOf(key);
  // The high half of the hash tags the slot, so most slots of other keys are passed over without
  // comparing key bytes.
  const uint64_t tag = static_cast<uint64_t>(hash >> 32) << 32;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const uint64_t slot = slots_[at];
    if (slot == 0) {
      if (keys_.size() + key.size() > UINT32_MAX) throw std::length_error("SummaryRows: keys too long");
      Row& r = rows_.emplace_back();
      r.keyAt = static_cast<uint32_t>(keys_.size());
      r.keyLength = static_cast<uint32_t>(key.size());
      keys_.append(key);
      // The low half holds the row's index + 1, since 0 marks an empty slot.
      slots_[at] = tag | rows_.size();
      return r;
    }
    if ((slot & kTagMask) != tag) continue;
    Row& r = rows_[(slot & ~kTagMask) - 1];
    if (KeyOf(r) == key) return r;
  }
}

void SummaryRows::Grow() {
  // Doubling keeps the size a power of two, so the mask works as a modulus.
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

// Adds a record's figures to `sums`, part `part` of the row (0 both, 1 the
// report alone, 2 the table alone); what leaves 8 bytes goes on in the
// row's wide sums.
void SummaryRows::AddTo(const Row& r, int part, Sums& sums, const Figures& f) {
  ++sums.records;
  const Scaled values[2] = {f.quantity, f.amount};
  int64_t* into[2] = {&sums.quantity, &sums.amount};
  for (int k = 0; k < 2; ++k) {
    const Scaled v = values[k];
    int64_t s;
    // Stays in 8 bytes only if the value fits int64 and the sum does not overflow. Otherwise the
    // running sum and the value both move into the wide sum, and the 8-byte sum restarts at 0.
    if (v >= INT64_MIN && v <= INT64_MAX && !__builtin_add_overflow(*into[k], static_cast<int64_t>(v), &s)) {
      *into[k] = s;
      continue;
    }
    // Wide slot part*2+k: the table alone (part 2), amount (k 1) is slot 5.
    ExactSum& wide = wide_[r.keyAt][part * 2 + k];
    wide.Add(*into[k]);
    wide.Add(v);
    *into[k] = 0;
  }
}

void SummaryRows::Add(std::string_view key, Side side, const Figures& f) {
  Row& r = Find(key);
  if (side == kBoth) {
    AddTo(r, 0, r.both, f);
    return;
  }
  // Made on a key's first one-sided record; onlyAt keeps index + 1, so 0 means none.
  if (r.onlyAt == 0) {
    if (only_.size() >= UINT32_MAX) throw std::length_error("SummaryRows: too many rows");
    only_.emplace_back();
    r.onlyAt = static_cast<uint32_t>(only_.size());
  }
  const int k = side == kReport ? 0 : 1;
  AddTo(r, 1 + k, only_[r.onlyAt - 1].side[k], f);
}

void SummaryRows::Sort() {
  // Swapping with an empty vector frees the slot memory, which sorting would make stale.
  std::vector<uint64_t>().swap(slots_);
  std::sort(rows_.begin(), rows_.end(), [this](const Row& a, const Row& b) { return KeyOf(a) < KeyOf(b); });
}

// A side's totals: the sums of both sides and of this side alone, the wide
// sums of each added.
Totals SummaryRows::SideTotals(const Row& r, int side) const {
  Totals t;
  const auto wide = wide_.find(r.keyAt);
  const Sums* parts[2] = {&r.both, r.onlyAt ? &only_[r.onlyAt - 1].side[side] : nullptr};
  for (int p = 0; p < 2; ++p) {
    if (!parts[p]) continue;
    // Matches AddTo's numbering: 1 is the report alone, 2 the table alone.
    const int part = p == 0 ? 0 : 1 + side;
    t.records += parts[p]->records;
    t.quantity.Add(parts[p]->quantity);
    t.amount.Add(parts[p]->amount);
    if (wide != wide_.end()) {
      t.quantity.Add(wide->second[part * 2]);
      t.amount.Add(wide->second[part * 2 + 1]);
    }
  }
  return t;
}

SummaryRow SummaryRows::operator[](size_t i) const {
  const Row& r = rows_[i];
  SummaryRow out;
  out.key = std::string(KeyOf(r));
  out.report = SideTotals(r, 0);
  out.table = SideTotals(r, 1);
  out.differs = out.report.records != out.table.records || out.report.quantity != out.table.quantity ||
                out.report.amount != out.table.amount;
  return out;
}

}  // namespace rts
