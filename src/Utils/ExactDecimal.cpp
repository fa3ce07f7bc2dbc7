/*
 * Turns decimal text and doubles into 128-bit integers at a fixed number of decimals, writes such
 * integers back as decimal text, and keeps exact sums in two base-10^30 limbs. ScaledFromNumber
 * rounds the double directly when it can, and otherwise goes through NumberToText and
 * ScaledFromText. ScaledText and ExactSum::Text both end in PlaceThePoint, which sets the point
 * into a plain digit string. Every Add leaves ExactSum normalized, and Text relies on that to pad
 * the low limb to 30 digits under the high one.
 */
#include "Utils/ExactDecimal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Utils/Convert.h"

namespace rts {

namespace {

using Unsigned = unsigned __int128;

// 10^30: the limb of ExactSum.
constexpr Scaled kLimb = [] {
  // Built at compile time: 10^30 is well inside __int128, whose largest value has 39 digits.
  Scaled p = 1;
  for (int i = 0; i < 30; ++i) p *= 10;
  return p;
}();

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of `v` (at least "0").
std::string Digits(Unsigned v) {
  // std::to_string takes no __int128, so only larger values are built by hand: least significant
  // digit first, then reversed. 40 bytes hold the 39 digits of the largest unsigned 128-bit value.
  if (v <= UINT64_MAX) return std::to_string(static_cast<uint64_t>(v));
  char buf[40];
  size_t n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v != 0);
  std::string s(buf, n);
  std::reverse(s.begin(), s.end());
  return s;
}

// A non-negative integer's digits, read as a value of `scale` decimals.
std::string PlaceThePoint(bool negative, std::string digits, int scale, int minDecimals) {
  const size_t s = static_cast<size_t>(scale);
  // Left-pads so at least one digit stays before the point: "5" at scale 2 becomes "005", which
  // splits into whole "0" and fraction "05".
  if (digits.size() <= s) digits.insert(0, s + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - s), fraction = digits.substr(digits.size() - s);
  // Trailing fraction zeros go, but no further than minDecimals: "100" at scale 2 with minDecimals
  // 1 splits into "1" and "00" and prints "1.0".
  while (fraction.size() > static_cast<size_t>(minDecimals) && !fraction.empty() && fraction.back() == '0')
    fraction.pop_back();
  // A value that prints as all zeros gets no minus sign, so no "-0" appears.
  const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                    fraction.find_first_not_of('0') == std::string::npos;
  return (negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : "." + fraction);
}

// Negated in unsigned arithmetic, so even the most negative Scaled gives its magnitude without
// signed overflow.
Unsigned Magnitude(Scaled v) { return v < 0 ? Unsigned(0) - static_cast<Unsigned>(v) : static_cast<Unsigned>(v); }

}  // namespace

std::optional<Scaled> ScaledFromText(std::string_view t, int scale) {
  size_t i = 0, end = t.size();
  while (i < end && IsBlank(t[i])) ++i;
  while (end > i && IsBlank(t[end - 1])) --end;
  bool negative = false;
  if (i < end && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // The significant digits and how many of them follow the point.
  std::string digits;
  long fractionDigits = 0;
  bool any = false, point = false;
  for (; i < end; ++i) {
    const char c = t[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (!IsDigit(c)) break;
    any = true;
    // Leading zeros are not kept, so they do not count toward the 38-digit limit; zeros after the
    // point still count in fractionDigits.
    if (!(digits.empty() && c == '0')) digits.push_back(c);
    if (point) ++fractionDigits;
  }
  // At least one digit is required: ".", "-" or "e5" alone give nullopt.
  if (!any) return std::nullopt;
  long exponent = 0;
  if (i < end && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < end && (t[i] == '+' || t[i] == '-')) negativeExponent = t[i++] == '-';
    if (i == end || !IsDigit(t[i])) return std::nullopt;
    // The exponent is capped at 100000 so it cannot overflow a long; such a shift then fails the
    // 38-digit test (or, when negative, drops every digit).
    for (; i < end && IsDigit(t[i]); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 100000L);
    if (negativeExponent) exponent = -exponent;
  }
  if (i != end) return std::nullopt;
  // value = digits * 10^shift at the scale.
  long shift = exponent - fractionDigits + scale;
  bool roundUp = false;
  // Example: "12.346" at scale 5 gives digits "12346", fractionDigits 3 and shift 2, so 1234600.
  // "1.23456" at scale 4 gives shift -1: the dropped '6' rounds 12345 up to 12346.
  if (shift < 0) {
    const size_t drop = static_cast<size_t>(-shift);
    if (drop > digits.size()) {
      digits.clear();
    } else {
      // Only the first dropped digit decides. When every digit is dropped, that digit is the top
      // one: "0.00006" at scale 4 keeps nothing and rounds up to 1.
      roundUp = digits[digits.size() - drop] >= '5';
      digits.resize(digits.size() - drop);
    }
    shift = 0;
  }
  // 38 digits always fit a Scaled, and so does 10^38 if the round-up carries out of 38 nines.
  if (digits.size() + static_cast<size_t>(shift) > 38) return std::nullopt;
  Scaled v = 0;
  for (char c : digits) v = v * 10 + (c - '0');
  for (long k = 0; k < shift; ++k) v *= 10;
  if (roundUp) ++v;
  // The sign is applied after rounding the magnitude, which makes the rounding half away from
  // zero.
  return negative ? -v : v;
}

std::optional<Scaled> ScaledFromNumber(double value, int scale) {
  if (!std::isfinite(value)) return std::nullopt;
  // Below 10^(12 - scale) the 15-digit form differs from the double by far
  // less than a unit of the scale, and so does the product below: the
  // nearest integer is the scaled form, unless the form has more decimals
  // than the scale and lies near a half (then the text decides).
  static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  // kPowers stops at 1e12, so the fast path only serves scales 0 to 12.
  if (scale >= 0 && scale <= 12 && std::fabs(value) < kPowers[12 - scale]) {
    const double s = value * kPowers[scale];
    const double r = std::nearbyint(s);
    // Example: 0.125 at scale 2 gives s = 12.5, whose nearest integer is 0.5 away, so the text
    // "0.125" decides and yields 13.
    if (std::fabs(s - r) < 0.25) return static_cast<Scaled>(static_cast<long long>(r));
  }
  return ScaledFromText(NumberToText(value), scale);
}

std::string ScaledText(Scaled value, int scale, int minDecimals) {
  return PlaceThePoint(value < 0, Digits(Magnitude(value)), scale, minDecimals);
}

void ExactSum::Add(Scaled v) {
  // C++ division truncates, so quotient and remainder of a negative v are both non-positive. Each
  // addend to low_ is under 10^30, so low_ cannot overflow before Normalize.
  high_ += v / kLimb;
  low_ += v % kLimb;
  Normalize();
}

void ExactSum::Add(const ExactSum& other) {
  high_ += other.high_;
  low_ += other.low_;
  Normalize();
}

void ExactSum::Normalize() {
  high_ += low_ / kLimb;
  low_ %= kLimb;
  // Brings low_ to high_'s sign without changing the value: high_ 1 and low_ -5 become high_ 0 and
  // low_ 10^30 - 5.
  if (high_ > 0 && low_ < 0) {
    --high_;
    low_ += kLimb;
  } else if (high_ < 0 && low_ > 0) {
    ++high_;
    low_ -= kLimb;
  }
}

std::string ExactSum::Text(int scale, int minDecimals) const {
  if (high_ == 0) return ScaledText(low_, scale, minDecimals);
  std::string low = Digits(Magnitude(low_));
  // The low limb is padded to 30 digits so it sits under the high limb's digits: high_ 2 and low_
  // 7 give "2", then 29 zeros, then "7". The invariant gives both limbs one sign, so their
  // magnitudes can be joined.
  low.insert(0, 30 - low.size(), '0');
  return PlaceThePoint(high_ < 0, Digits(Magnitude(high_)) + low, scale, minDecimals);
}

}  // namespace rts
