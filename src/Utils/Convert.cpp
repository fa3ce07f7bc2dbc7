/*
 * Converts numbers and dates between doubles, 32-bit integers, Date values and their text forms,
 * and keeps a replaceable clock. Text to number goes through ParseNumber, which sorts each input
 * into number, no number or out of range; TryTextToNumber and TextToNumber turn those results into
 * false or an exception. Number to text uses ToDecimal15 for the general format, and an exact
 * split product in FormatFixed with FormatByExpansion as its fallback. Dates become day counts
 * from 1970-01-01 shifted by kEpochOffset; Now uses the function given to SetClock when one is set
 * and the system's local time otherwise, and Today and the two-digit years of TryTextToDate depend
 * on it.
 */
#include "Utils/Convert.h"
#include "Utils/Utils.h"

#include "Utils/Platform.h"
#include "Utils/Text1251.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

namespace rts {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed, so a newline or another blank character makes the text fail to
// parse.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}

// The 15 significant digits of |value| and its decimal exponent: value is
// 0.d1d2...d15 x 10^exponent.  Zero gives "000000000000000" and exponent 1.
struct Decimal15 {
  char digits[16];
  int exponent;
  bool negative;
};

// to_chars with precision 14 writes "d.dddddddddddddde+XX": the first digit at buf[0], fourteen
// more from buf[2], and the exponent after the 'e' at buf[16]. For 1234.5, "1.23450000000000e+03"
// gives digits "123450000000000" and exponent 3 + 1 = 4, that is 0.12345 x 10^4.
Decimal15 ToDecimal15(double value) {
  Decimal15 d{};
  d.negative = std::signbit(value);
  char buf[40];
  // As printf's "%.14e" writes it, without the C library's slow road:
  // "d.dddddddddddddde[+-]XX".
  *std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 14).ptr = '\0';
  d.digits[0] = buf[0];
  for (int i = 0; i < 14; ++i) d.digits[i + 1] = buf[i + 2];
  d.digits[15] = 0;
  d.exponent = std::atoi(buf + 17) + 1;
  // signbit sees -0 as negative; this line reports -0 as not negative.
  if (value == 0) d.exponent = 1, d.negative = false;
  return d;
}

}  // namespace

namespace {

enum class Parsed { kNumber, kNoNumber, kOutOfRange };

// The number form of TryTextToNumber; a text of that form whose value is
// too large for a double is kOutOfRange.
Parsed ParseNumber(std::string_view text, double& value) {
  // The sign is consumed before `start`, so from_chars, which does not accept a leading '+', sees
  // only unsigned text.
  std::string_view s = TrimBlanks(text);
  size_t i = 0;
  const size_t n = s.size();
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t start = i;
  size_t intDigits = 0, fracDigits = 0;
  while (i < n && IsDigit(s[i])) ++i, ++intDigits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) ++i, ++fracDigits;
  }
  // A lone sign or a lone "." is no number; ".5" and "5." are numbers.
  if (intDigits + fracDigits == 0) return Parsed::kNoNumber;
  // Decided before the exponent is read, so "1.5e3" does not take the fixed path.
  const bool fixed = i == n;  // no exponent
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && IsDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return Parsed::kNoNumber;
  }
  // Anything left over, such as the "," in "1,5", rejects the whole text.
  if (i != n) return Parsed::kNoNumber;

  // Fixed decimals of at most 15 digits (prices and quantities as the
  // export formats them): the digits as a whole number, exact in a double,
  // divided by an exact power of ten give the correctly rounded value, the
  // one from_chars gives.
  if (fixed && intDigits + fracDigits <= 15) {
    static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    uint64_t units = 0;
    // The loop skips the point; at most 15 digits stay below 2^53, so `units` is exact. For
    // "58.15", units 5815 divided by kPow10[2] gives the double nearest 58.15.
    for (size_t k = start; k < n; ++k)
      if (s[k] != '.') units = units * 10 + static_cast<uint64_t>(s[k] - '0');
    const double magnitude = static_cast<double>(units) / kPow10[fracDigits];
    value = negative ? -magnitude : magnitude;
    return Parsed::kNumber;
  }
  double v = 0;
  // from_chars parses the same text again, exponent included, to get the correctly rounded value.
  const auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + n, v);
  if (ptr != s.data() + n) return Parsed::kNoNumber;
  // from_chars reports both overflow and underflow as result_out_of_range, so the magnitude below
  // tells them apart.
  if (ec == std::errc::result_out_of_range) {
    // Too small to be told from zero is zero; too large is out of range.
    // Decide by the decimal magnitude: the place of the first non-zero
    // digit plus the exponent (saturated, it only needs its sign).
    const std::string_view num = s.substr(start);
    const size_t ePos = num.find_first_of("eE");
    const std::string_view mant = num.substr(0, ePos);
    long long exp10 = 0;
    if (ePos != std::string_view::npos) {
      size_t k = ePos + 1;
      const bool expNegative = num[k] == '-';
      if (num[k] == '+' || num[k] == '-') ++k;
      // Capping at 10^9 keeps a long run of exponent digits from overflowing; only the sign of the
      // sum is used.
      for (; k < num.size(); ++k) exp10 = std::min(exp10 * 10 + (num[k] - '0'), 1000000000LL);
      if (expNegative) exp10 = -exp10;
    }
    // With no point, `dot` is the mantissa's length, as if the point followed the last digit.
    const size_t dot = std::min(mant.find('.'), mant.size());
    const size_t first = mant.find_first_not_of("0.");
    // For "123e400": dot 3, first 0, magnitude 3 - 0 + 400 = 403, out of range. For
    // "0.00012e-400": dot 1, first 5, magnitude 1 - 5 + 1 - 400 = -403, so the value is taken as
    // zero. A mantissa of only zeros skips the test.
    if (first != std::string_view::npos) {
      // 10^(magnitude-1) <= |value| < 10^magnitude
      const long long magnitude = static_cast<long long>(dot) - static_cast<long long>(first) +
                                  (first > dot ? 1 : 0) + exp10;
      if (magnitude > 0) return Parsed::kOutOfRange;
    }
    v = 0;
  } else if (ec != std::errc()) {
    return Parsed::kNoNumber;
  }
  value = negative ? -v : v;
  return Parsed::kNumber;
}

}  // namespace

bool TryTextToNumber(std::string_view text, double& value) {
  return ParseNumber(text, value) == Parsed::kNumber;
}

EConvertError NotANumberError(std::string_view text) {
  return EConvertError(Concat({"'", Cp1251ToUtf8(text), "' не является числом"}));
}

EConvertError NumberOutOfRangeError(std::string_view text) {
  return EConvertError(Concat({"'", Cp1251ToUtf8(text), "': число вне допустимых пределов"}));
}

EConvertError NotADateError(std::string_view text) {
  return EConvertError(Concat({"'", Cp1251ToUtf8(text), "' не является датой"}));
}

double TextToNumber(std::string_view text) {
  double v = 0;
  switch (ParseNumber(text, v)) {
    case Parsed::kNumber: return v;
    case Parsed::kOutOfRange: throw NumberOutOfRangeError(text);
    // kNoNumber leaves the switch and reaches the NotANumberError throw below.
    case Parsed::kNoNumber: break;
  }
  throw NotANumberError(text);
}

std::string NumberToText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Checked here, so -0 also gives "0".
  if (value == 0) return "0";
  const Decimal15 d = ToDecimal15(value);
  int len = 15;
  while (len > 1 && d.digits[len - 1] == '0') --len;
  std::string out = d.negative ? "-" : "";
  const int e = d.exponent;
  // 1e15 has exponent 16 and gives "1E15"; 1e-5 has exponent -4 and gives "1E-5"; 0.0001 has
  // exponent -3 and gives "0.0001".
  if (e > 15 || e < -3) {
    // Scientific: d[.ddd]E[-]x
    out += d.digits[0];
    if (len > 1) {
      out += '.';
      out.append(d.digits + 1, static_cast<size_t>(len - 1));
    }
    out += 'E';
    // The digits are kept as 0.d1d2..., so the printed exponent is one less: 1.5E20 comes from
    // exponent 21.
    out += std::to_string(e - 1);
  } else if (e <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-e), '0');
    out.append(d.digits, static_cast<size_t>(len));
  } else {
    // 1200 has digits "12" and exponent 4, so two zeros are appended. 1234.5 has len 5 and
    // exponent 4, so the point goes after four digits.
    if (len <= e) {
      out.append(d.digits, static_cast<size_t>(len));
      out.append(static_cast<size_t>(e - len), '0');
    } else {
      out.append(d.digits, static_cast<size_t>(e));
      out += '.';
      out.append(d.digits + e, static_cast<size_t>(len - e));
    }
  }
  return out;
}

namespace {

// The slow road of FormatFixed: the exact decimal expansion by the
// C library, rounded by hand.
std::string FormatByExpansion(double value, int decimals) {
  char buf[480];
  const int len = std::snprintf(buf, sizeof buf, "%.*f", decimals + 60, std::fabs(value));
  // If printing fails or the text does not fit the buffer, the result is "?".
  if (len <= 0 || len >= static_cast<int>(sizeof buf)) return "?";
  std::string digits(buf, static_cast<size_t>(len));
  const size_t point = digits.find('.');
  // Only the first dropped digit decides; "5" or more rounds the magnitude up, which is half away
  // from zero.
  const bool up = digits[point + 1 + static_cast<size_t>(decimals)] >= '5';
  digits.resize(point + 1 + static_cast<size_t>(decimals));
  // With no decimals the point itself is dropped too.
  if (decimals == 0) digits.pop_back();
  // A carry runs leftward over nines and skips the point: "9.99" becomes "10.00". When every digit
  // was a nine, a leading '1' is inserted.
  if (up) {
    size_t i = digits.size();
    for (;;) {
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        break;
      }
      --i;
      if (digits[i] == '.') continue;
      if (digits[i] == '9') {
        digits[i] = '0';
        continue;
      }
      ++digits[i];
      break;
    }
  }
  // The minus sign is added only when a digit is non-zero, so -0.0004 with three decimals gives
  // "0.000".
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  if (value < 0 && !zero) digits.insert(digits.begin(), '-');
  return digits;
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
  // A negative count is treated as zero decimals.
  if (decimals < 0) decimals = 0;
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // |value| * 10^decimals as the exact sum p + err of two doubles (value
  // split into halves of 26 bits, each times a power of ten of at most 10
  // bits, exact; their sum with its rounding error), so that the rounding
  // is decided on the exact product: 58.15, stored as 58.14999..., gives
  // "58.1"; an exact half goes away from zero.  While p < 2^52, p - floor(p)
  // is exact and err, at most half a unit of p's last place, moves the
  // fraction across one half only when it is exactly one half.
  if (decimals > 3 || !std::isfinite(value) || std::fabs(value) >= 1e12) return FormatByExpansion(value, decimals);
  static constexpr double kScale[4] = {1.0, 10.0, 100.0, 1000.0};
  const double v = std::fabs(value);
  // Splitting the value this way leaves hi with at most 26 significant bits and lo with the rest,
  // so each product with a scale of at most 1000 is exact.
  const double split = v * 134217729.0;  // 2^27 + 1
  const double hi = split - (split - v);
  const double lo = v - hi;
  const double a = hi * kScale[decimals], b = lo * kScale[decimals];
  const double p = a + b;
  const double bb = p - a;
  const double err = (a - (p - bb)) + (b - bb);
  const double below = std::floor(p);
  const double frac = p - below;
  // 58.15 with one decimal: the exact product is 581.4999..., p rounds to 581.5 and err is
  // negative, so frac == 0.5 with err < 0 keeps m = 581 and gives "58.1".
  const uint64_t m = static_cast<uint64_t>(below) + ((frac > 0.5 || (frac == 0.5 && err >= 0)) ? 1 : 0);
  char buf[24];
  const auto conv = std::to_chars(buf, buf + sizeof buf, m);
  const size_t len = static_cast<size_t>(conv.ptr - buf);
  const size_t d = static_cast<size_t>(decimals);
  // m = 5 with three decimals: len 1 is not above 3, so the text is "0.", two padding zeros and
  // "5", that is "0.005". m = 581 with one decimal gives whole = 2 and "58.1".
  const size_t whole = len > d ? len - d : 1;  // digits before the point
  // Like FormatByExpansion, a value that rounds to zero gets no minus sign.
  const bool minus = value < 0 && m != 0;
  std::string digits;
  digits.reserve(minus + whole + (d ? d + 1 : 0));
  if (minus) digits.push_back('-');
  if (len > d) {
    digits.append(buf, whole);
  } else {
    digits.push_back('0');
  }
  if (d) {
    digits.push_back('.');
    if (len < d) digits.append(d - len, '0');
    digits.append(buf + (len > d ? whole : 0), std::min(len, d));
  }
  return digits;
}

// Only digits may follow the blanks and the sign, which rules out the hexadecimal prefixes before
// TryTextToInt32 does the conversion. Tabs are not skipped.
bool TryDecimalTextToInt32(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
  }
  return TryTextToInt32(text, value);
}

bool TryTextToInt32(std::string_view text, int32_t& value) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A text with only blanks, a sign or a prefix has no digits and fails.
  if (i == n) return false;
  uint64_t v = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    int digit;
    if (IsDigit(c))
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked after each digit, so `v` never passes 2^32 * 16 and never overflows 64 bits.
    if (v > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // A hexadecimal number gives the 32 bits as written.
    const int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(v));
    // Hexadecimal keeps the 32 bits: "$FFFFFFFF" gives -1, and "-$1" negates modulo 2^32, also -1.
    value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    return true;
  }
  if (negative) {
    // 2147483648 is allowed only when negative, giving INT32_MIN.
    if (v > 0x80000000ull) return false;
    value = static_cast<int32_t>(-static_cast<int64_t>(v));
  } else {
    if (v > 0x7FFFFFFFull) return false;
    value = static_cast<int32_t>(v);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Dates

bool IsValidDate(int year, int month, int day) {
  // Years run from 1 to 9999; a day above the month's length fails below, so 29.02.1900 is no
  // date.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

bool TryTextToDate(std::string_view text, Date& date) {
  std::string_view s = TrimBlanks(text);
  int parts[3] = {0, 0, 0};
  size_t lengths[3] = {0, 0, 0};
  size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    if (p > 0) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
    const size_t start = i;
    while (i < s.size() && IsDigit(s[i]) && i - start < 4) parts[p] = parts[p] * 10 + (s[i++] - '0');
    lengths[p] = i - start;
  }
  if (i != s.size()) return false;
  // Day and month take one or two digits and the year one to four.
  if (lengths[0] < 1 || lengths[0] > 2 || lengths[1] < 1 || lengths[1] > 2 || lengths[2] < 1)
    return false;
  int year = parts[2];
  // A one- or two-digit year gets the century of (current year - 50), plus 100 when still below
  // it, so it lands in the hundred years from that base. With base 1974, "05" gives 2005 and "80"
  // gives 1980. A three-digit year is taken as written.
  if (lengths[2] <= 2) {
    const int base = Today().year - 50;
    year += base / 100 * 100;
    if (year < base) year += 100;
  }
  if (!IsValidDate(year, parts[1], parts[0])) return false;
  date = Date{year, parts[1], parts[0]};
  return true;
}

Date TextToDate(std::string_view text) {
  Date d;
  if (!TryTextToDate(text, d)) throw NotADateError(text);
  return d;
}

std::string DateToText(const Date& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", date.day, date.month, date.year);
  return buf;
}

std::string DateToYmd(const Date& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", date.year, date.month, date.day);
  return buf;
}

bool TryYmdToDate(std::string_view ymd, Date& date) {
  // Exactly eight digits, year, month and day, as "20030305".
  if (ymd.size() != 8) return false;
  int v[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  size_t i = 0;
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < widths[p]; ++k, ++i) {
      if (!IsDigit(ymd[i])) return false;
      v[p] = v[p] * 10 + (ymd[i] - '0');
    }
  if (!IsValidDate(v[0], v[1], v[2])) return false;
  date = Date{v[0], v[1], v[2]};
  return true;
}

// ---------------------------------------------------------------------------
// The clock

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
long long DaysFromCivil(int y, int m, int d) {
  // Counting the year from March puts February, and any leap day, at its end.
  y -= m <= 2;
  // `era` counts whole 400-year cycles, rounded toward minus infinity for negative years.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

Date CivilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// 30.12.1899 counted from 1970-01-01.
constexpr long long kEpochOffset = 25569;

std::function<double()>& Clock() {
  // Empty until SetClock stores a function; every call shares this one object.
  static std::function<double()> clock;
  return clock;
}

double SystemNow() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const std::tm local = platform::LocalTime(t);
  // Milliseconds come from the system clock itself, since std::tm keeps only whole seconds.
  const double ms =
      static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0;
  return DateToDays(Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}) + seconds / 86400.0;
}

}  // namespace

double Now() {
  const auto& clock = Clock();
  return clock ? clock() : SystemNow();
}

Date Today() { return DaysToDate(Now()); }

// Moving in an empty function makes Now use the system clock again.
void SetClock(std::function<double()> now) { Clock() = std::move(now); }

double DateToDays(const Date& date) {
  return static_cast<double>(DaysFromCivil(date.year, date.month, date.day) + kEpochOffset);
}

Date DaysToDate(double days) {
  // floor sends a negative fraction to the earlier day: -0.5 is the day before 30.12.1899. The
  // time of day is dropped.
  return CivilFromDays(static_cast<long long>(std::floor(days)) - kEpochOffset);
}

}  // namespace rts
