#include "tableaccess/FieldCodec.h"
#include "Utils/Utils.h"

#include "Utils/Convert.h"
#include "tableaccess/EngineError.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace rts::dbf {

namespace {

std::string Quoted(std::string_view bytes) { return Concat({"'", bytes, "'"}); }

std::string FieldLabel(const Field& f) {
  const std::string decimals = f.decimals ? std::to_string(f.decimals) : "";
  return Concat({f.name, " (", std::string_view(&f.type, 1), " ", std::to_string(f.width), f.decimals ? "." : "",
                 decimals, ")"});
}

// Refuses a value: `why` (UTF-8, ending where the field is named), the
// field, then the value: "значение длиннее поля CLIENTID (C 16): '...'".
[[noreturn]] void Refuse(const Field& f, const std::string& value, const char* why) {
  throw ValueRefusedError(EngineText(why) + FieldLabel(f) + ": " + value);
}

// The blanks SQLite skips around a number written as text.
bool IsSqlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An integer and a real compared exactly, as SQLite compares them.
int CompareIntegerReal(int64_t i, double r) {
  if (std::isnan(r)) return 1;  // never read from a field; ordered like SQLite's NULL
  if (r < -9223372036854775808.0) return 1;
  if (r >= 9223372036854775808.0) return -1;
  const auto whole = static_cast<int64_t>(r);  // towards zero
  if (i != whole) return i < whole ? -1 : 1;
  const double back = static_cast<double>(i);  // exact: |i| <= |r| < 2^63
  return back < r ? -1 : back > r ? 1 : 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string IntegerText(int64_t v, int decimals) {
  std::string s = std::to_string(v);
  if (decimals > 0) {
    s += '.';
    s.append(static_cast<size_t>(decimals), '0');
  }
  return s;
}

// The value with `decimals` decimals, rounded half away from zero on its
// 15-significant-digit decimal form (so 2.0005 gives 2.001), into `out`;
// returns the length.  `out` holds 600 bytes (|v| < 1e300, decimals < 256).
size_t FixedText(double v, int decimals, char* out) {
  // The common case without the decimal form: |v| * 10^decimals well
  // inside 10^12, and its fraction not near one half.  The 15-digit
  // rounding then moves the scaled value by at most 0.0005, and the
  // product's own error is far below that, so neither can carry it across
  // the half and the nearest whole number is the answer.
  static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  if (decimals <= 12) {
    const double scaled = std::fabs(v) * kPow10[decimals];
    if (scaled < 1e12) {
      const double whole = std::floor(scaled);
      const double frac = scaled - whole;
      if (std::fabs(frac - 0.5) > 1e-3) {
        const uint64_t units = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
        // The digits, most significant first, with zeros in front up to one
        // digit before the point.
        const size_t d = static_cast<size_t>(decimals);
        char digits[32];
        std::memset(digits, '0', d + 1);
        char* const end = std::to_chars(digits + d + 1, digits + sizeof digits, units).ptr;
        const size_t written = static_cast<size_t>(end - (digits + d + 1));
        const char* first = written > d ? digits + d + 1 : end - (d + 1);
        const size_t n = static_cast<size_t>(end - first);
        size_t len = 0;
        if (v < 0 && units != 0) out[len++] = '-';
        std::memcpy(out + len, first, n - d);
        len += n - d;
        if (d > 0) {
          out[len++] = '.';
          std::memcpy(out + len, end - d, d);
          len += d;
        }
        return len;
      }
    }
  }
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, 14);
  // sci is "d.dddddddddddddde[+-]XX"
  char digits[15];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 14);
  int exponent = 0;
  std::from_chars(sci + 17 + (sci[17] == '+'), r.ptr, exponent);
  const int e = v == 0 ? 1 : exponent + 1;  // digits before the point
  auto digitAt = [&](int pos) -> char {      // the 10^pos place
    const int idx = e - 1 - pos;
    return idx >= 0 && idx < 15 ? digits[idx] : '0';
  };
  char buf[600];
  size_t n = 1;  // buf[0] is room for a carry
  buf[0] = '0';
  const int intCount = e > 0 ? e : 0;
  for (int pos = intCount - 1; pos >= -decimals; --pos) buf[n++] = digitAt(pos);
  if (digitAt(-decimals - 1) >= '5') {
    size_t k = n - 1;
    while (buf[k] == '9') buf[k--] = '0';
    ++buf[k];
  }
  // Leading zeros go, but one digit stays before the point.
  const size_t intEnd = n - static_cast<size_t>(decimals);
  size_t start = 0;
  while (start + 1 < intEnd && buf[start] == '0') ++start;
  bool zero = true;
  for (size_t k = start; k < n; ++k) zero = zero && buf[k] == '0';
  size_t len = 0;
  if (v < 0 && !zero) out[len++] = '-';
  for (size_t k = start; k < intEnd; ++k) out[len++] = buf[k];
  if (decimals > 0) {
    out[len++] = '.';
    for (size_t k = intEnd; k < n; ++k) out[len++] = buf[k];
  }
  return len;
}

// Right-aligns a number's text in the field, or refuses the value.
template <typename Shown>
void PutNumber(const Field& f, const char* text, size_t len, Shown shown, char* out) {
  if (len > f.width) Refuse(f, shown(), "значение не помещается в поле ");
  const size_t pad = f.width - len;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, len);
}

template <typename Shown>
void PutReal(const Field& f, double v, Shown shown, char* out) {
  if (!std::isfinite(v) || std::fabs(v) >= 1e300) Refuse(f, shown(), "значение не помещается в поле ");
  char text[600];
  const size_t len = FixedText(v, f.decimals, text);
  PutNumber(f, text, len, shown, out);
}

void PutText(const Field& f, std::string_view text, char* out) {
  if (text.size() > f.width) Refuse(f, Quoted(text), "значение длиннее поля ");
  std::memcpy(out, text.data(), text.size());
  std::memset(out + text.size(), ' ', f.width - text.size());
}

}  // namespace

const char* EndWithoutPadding(const char* p, size_t width) {
  // A byte is a blank or a NUL exactly when it reads 0x20 with that bit set.
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  const char* e = p + width;
  for (uint64_t w; e - p >= 8; e -= 8) {
    std::memcpy(&w, e - 8, 8);
    if ((w | kBlanks) != kBlanks) break;
  }
  while (e > p && (e[-1] == ' ' || e[-1] == '\0')) --e;
  return e;
}

Value DecodeField(const Field& f, const char* p, size_t width) {
  Value cell;
  const char* e = EndWithoutPadding(p, width);
  if (f.type == 'C' || f.type == 'M') {
    cell.kind = Value::Text;
    cell.text = std::string_view(p, static_cast<size_t>(e - p));
    return cell;
  }
  while (p < e && *p == ' ') ++p;
  if (p == e) return cell;
  switch (f.type) {
    case 'N':
    case 'F': {
      while (p < e && IsSqlSpace(*p)) ++p;
      while (e > p && IsSqlSpace(e[-1])) --e;
      const char* q = (p < e && *p == '+') ? p + 1 : p;
      if (f.decimals == 0 && f.type == 'N') {
        int64_t n = 0;
        auto r = std::from_chars(q, e, n);
        if (r.ec == std::errc() && r.ptr == e) {
          cell.kind = Value::Integer;
          cell.integer = n;
          return cell;
        }
      }
      double d = 0;
      auto r = std::from_chars(q, e, d);
      if (r.ec == std::errc() && r.ptr == e && std::isfinite(d)) {
        cell.kind = Value::Real;
        cell.real = d;
        return cell;
      }
      break;  // not a number (an overflow mark, say): shown as it stands
    }
    case 'L':
      if (std::strchr("TtYy", *p)) {
        cell.kind = Value::Integer;
        cell.integer = 1;
      } else if (std::strchr("FfNn", *p)) {
        cell.kind = Value::Integer;
      }
      return cell;
    default:
      break;
  }
  cell.kind = Value::Text;
  cell.text = std::string_view(p, static_cast<size_t>(e - p));
  return cell;
}

int CompareValues(const Value& a, const Value& b) {
  auto rank = [](const Value& c) { return c.kind == Value::Null ? 0 : c.kind == Value::Text ? 2 : 1; };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.kind == Value::Integer && b.kind == Value::Integer)
      return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    if (a.kind == Value::Integer) return CompareIntegerReal(a.integer, b.real);
    if (b.kind == Value::Integer) return -CompareIntegerReal(b.integer, a.real);
    return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
  }
  const int c = a.text.compare(b.text);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Writable(const Field& f) {
  switch (f.type) {
    case 'C':
    case 'N':
    case 'F':
    case 'L':
    case 'D':
      return true;
    default:
      return false;
  }
}

void EncodeField(const Field& f, const Value& v, char* out) {
  if (v.kind == Value::Null) {
    std::memset(out, ' ', f.width);
    return;
  }
  switch (f.type) {
    case 'N':
    case 'F': {
      if (v.kind == Value::Integer) {
        const std::string text = IntegerText(v.integer, f.decimals);
        PutNumber(f, text.data(), text.size(), [&] { return std::to_string(v.integer); }, out);
      } else if (v.kind == Value::Real) {
        PutReal(f, v.real, [&] { return NumberToText(v.real); }, out);
      } else {
        const std::string_view t = Trim(v.text);
        double d = 0;
        if (t.empty()) {
          std::memset(out, ' ', f.width);
        } else if (TryTextToNumber(t, d)) {
          PutReal(f, d, [&] { return Quoted(v.text); }, out);
        } else {
          Refuse(f, Quoted(v.text), "значение не число для поля ");
        }
      }
      return;
    }
    case 'D': {
      std::string ymd;
      if (v.kind == Value::Integer) {
        ymd = std::to_string(v.integer);
      } else if (v.kind == Value::Real) {
        ymd = v.real == std::floor(v.real) && std::fabs(v.real) < 1e9
                  ? std::to_string(static_cast<int64_t>(v.real)) : NumberToText(v.real);
      } else {
        const std::string_view t = Trim(v.text);
        if (t.empty()) {
          std::memset(out, ' ', f.width);
          return;
        }
        Date d;
        if (t.size() == 8 && TryYmdToDate(t, d)) {  // as stored already
          PutText(f, t, out);
          return;
        }
        ymd = std::string(t);
        if (!TryYmdToDate(ymd, d) && TryTextToDate(t, d)) ymd = DateToYmd(d);
      }
      Date d;
      if (ymd.size() != 8 || !TryYmdToDate(ymd, d)) Refuse(f, Quoted(ymd), "значение не дата для поля ");
      PutText(f, ymd, out);
      return;
    }
    case 'L': {
      std::string t = v.kind == Value::Integer ? std::to_string(v.integer)
                      : v.kind == Value::Real  ? NumberToText(v.real)
                                               : std::string(Trim(v.text));
      char c;
      if (t.empty() || t == "?") c = '?';
      else if (t == "1" || t == "T" || t == "t" || t == "Y" || t == "y") c = 'T';
      else if (t == "0" || t == "F" || t == "f" || t == "N" || t == "n") c = 'F';
      else Refuse(f, Quoted(t), "значение не логическое для поля ");
      std::memset(out, ' ', f.width);
      out[0] = c;
      return;
    }
    default:
      if (v.kind == Value::Integer) PutText(f, std::to_string(v.integer), out);
      else if (v.kind == Value::Real) PutText(f, NumberToText(v.real), out);
      else PutText(f, v.text, out);
  }
}

}  // namespace rts::dbf
