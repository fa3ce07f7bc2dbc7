// Exact decimal figures: values with a fixed number of decimals held as
// scaled integers, and sums of them that never round.
//
// A table's numbers (PRICE and QTY have 5 decimals) are read as doubles;
// summing those doubles gives binary noise (636163.6000000002).  Here a
// value becomes the integer of its decimal form at a given scale (12.346 at
// scale 5 is 1234600), products and sums are made of such integers, and the
// result is written back as decimal text.  Nothing here allocates.
//
// Texts are ASCII; the decimal point is ".".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rts {

using Scaled = __int128;

// The decimal text `text` (blanks around, a sign, digits, a fraction, an
// exponent: what TryTextToNumber takes) as an integer at `scale` decimals.
// Digits beyond the scale are rounded half away from zero (a field declared
// with more decimals than the figure keeps).  nullopt for no number, or one
// too large for 38 digits.
std::optional<Scaled> ScaledFromText(std::string_view text, int scale);

// A double as the table engine shows it (its 15-significant-digit form, the
// form NumberToText writes) at `scale` decimals, exactly: a fast path when
// the scaled value is far inside the double's integers, the text otherwise.
// nullopt for an infinity, a NaN, or a value too large.
std::optional<Scaled> ScaledFromNumber(double value, int scale);

// `value` at `scale` decimals as text: "-" for a negative value, at least one
// digit before the point, trailing zeros dropped but at least `minDecimals`
// decimals ("636163.6", "10.0" with minDecimals 1, "10" with 0).
std::string ScaledText(Scaled value, int scale, int minDecimals = 0);

// A sum of scaled integers that cannot overflow for any count of values
// that fit a Scaled each: two limbs of 10^30.
// Invariant: |low_| < 10^30, and low_ is 0 or has the sign of high_ (when
// high_ is not 0), so that the value is high_ * 10^30 + low_.
class ExactSum {
 public:
  void Add(Scaled v);
  void Add(const ExactSum& other);
  bool operator==(const ExactSum& o) const { return high_ == o.high_ && low_ == o.low_; }
  bool operator!=(const ExactSum& o) const { return !(*this == o); }
  // The sum as ScaledText writes a value of `scale` decimals.
  std::string Text(int scale, int minDecimals = 0) const;

 private:
  void Normalize();
  Scaled high_ = 0, low_ = 0;
};

}  // namespace rts
