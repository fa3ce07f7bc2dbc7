#include "RTS/ReportLines.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "RTS/ReportReader.h"

namespace rts {
namespace {

// memcpy that takes an empty token, whose pointer may be null.
inline void CopyBytes(char* to, const char* from, size_t n) {
  if (n != 0) std::memcpy(to, from, n);
}

inline bool IsDelim(char c) { return c == '\t' || c == ' '; }

// One token of a line.  Kept trivial so that the token array of a line
// is left uninitialized: every slot is written before it is read, and
// clearing sixteen views per line cost more than taking them.
struct Tok {
  const char* p;
  size_t n;
  std::string_view view() const { return std::string_view(p, n); }
  void set(std::string_view s) {
    p = s.data();
    n = s.size();
  }
};
using Tokens = Tok[kLineTokens];
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits `line` into its first 16 tokens at every single tab or space.
// Missing tokens stay empty.
void Tokenize(std::string_view line, Tokens& tok) {
  size_t n = 0, from = 0;
  const size_t len = line.size();
  for (size_t i = 0; i < len && n < kLineTokens; ++i) {
    if (IsDelim(line[i])) {
      tok[n++].set(line.substr(from, i - from));
      from = i + 1;
    }
  }
  if (n < kLineTokens) tok[n++].set(line.substr(from));
  for (; n < kLineTokens; ++n) tok[n].set(std::string_view());
}

// The second token (1-based 2) of a line, cheaply.
std::string_view SecondToken(std::string_view line) {
  size_t a = 0;
  while (a < line.size() && !IsDelim(line[a])) ++a;
  if (a == line.size()) return {};
  size_t b = a + 1;
  while (b < line.size() && !IsDelim(line[b])) ++b;
  return line.substr(a + 1, b - a - 1);
}

// Appends the row (or the two rows of a split client) of one trade line
// given as its 16 tokens.  `op1`/`op2` are the two operations and
// `security` the security code, already built.
inline void AddRows(std::string_view line, const char* original, const Tokens& t, std::string_view c1, std::string_view c2, bool split,
                    std::string_view op1, std::string_view op2, std::string_view security,
                    TradeTable& table) {
  TradeCells cells;
  cells[Client] = c1;
  cells[Operation] = op1;
  cells[TradeDate] = t[12].view();
  cells[TradeTime] = t[13].view();
  cells[Transaction] = t[11].view();
  cells[SecurityCode] = security;
  cells[Price] = t[6].view();
  cells[Quantity] = t[7].view();
  cells[Amount] = t[8].view();
  cells[Currency] = t[9].view();
  cells[Counterparty] = t[5].view();
  cells[Status] = t[3].view();
  cells[Scheme] = t[14].view();
  cells[SettlementDate] = t[10].view();
  cells[Comment] = t[15].view();
  if (!split) {
    table.AddLineRows(line, cells, nullptr, original);
    return;
  }
  TradeCells second = cells;
  second[Client] = c2;
  second[Operation] = op2;
  table.AddLineRows(line, cells, &second, original);
}

// AddTokens for tokens too long for its stack buffers.
[[gnu::noinline]] void AddLongTokens(std::string_view line, const char* original, const Tokens& t, std::string_view c1, std::string_view c2,
                                     bool split, bool unknown, bool sale, std::string_view suffix,
                                     TradeTable& table) {
  const std::string_view op = t[2].view();
  std::string op1, op2;
  if (unknown) {
    op1.assign(op).append("P");
    op2.assign(op).append("S");
  } else {
    op1.assign(1, sale ? 'S' : 'P').append(suffix);
    op2.assign(1, sale ? 'P' : 'S').append(suffix);
  }
  const std::string security = std::string(t[0].view()).append(t[1].view());
  AddRows(line, original, t, c1, c2, split, op1, op2, security, table);
}

// Appends the row (or the two rows of a split client) of one trade line
// given as its 16 tokens, which lie in `line` (a cleaned copy of the bytes
// at `original`, when given: see TradeTable::AddLineRows).
void AddTokens(std::string_view line, const char* original, const Tokens& t, TradeTable& table) {
  const std::string_view op = t[2].view();
  const std::string_view suffix = op.size() >= 2 ? op.substr(1, 1) : std::string_view();
  const bool sale = !op.empty() && op[0] == 'S';

  std::string_view c1 = t[4].n == 0 ? std::string_view("?") : t[4].view();
  std::string_view c2;
  bool split = false;
  if (const size_t h = c1.find('-'); h != std::string_view::npos) {
    split = true;
    c2 = c1.substr(h + 1, 255);
    c1 = c1.substr(0, h);
  }
  const bool unknown = c1.empty() || c1 == "?";
  if (unknown) c1 = c2 = "?";
  // Operations and the security code are short: built on the stack.
  char op1Buf[64], op2Buf[64], secBuf[128];
  if (op.size() + 1 > sizeof op1Buf || t[0].n + t[1].n > sizeof secBuf) {
    AddLongTokens(line, original, t, c1, c2, split, unknown, sale, suffix, table);
    return;
  }
  std::string_view op1, op2;
  if (unknown) {
    CopyBytes(op1Buf, op.data(), op.size());
    CopyBytes(op2Buf, op.data(), op.size());
    op1Buf[op.size()] = 'P';
    op2Buf[op.size()] = 'S';
    op1 = std::string_view(op1Buf, op.size() + 1);
    op2 = std::string_view(op2Buf, op.size() + 1);
  } else {
    op1Buf[0] = sale ? 'S' : 'P';
    op2Buf[0] = sale ? 'P' : 'S';
    if (!suffix.empty()) op1Buf[1] = op2Buf[1] = suffix[0];
    op1 = std::string_view(op1Buf, 1 + suffix.size());
    op2 = std::string_view(op2Buf, 1 + suffix.size());
  }
  CopyBytes(secBuf, t[0].p, t[0].n);
  CopyBytes(secBuf + t[0].n, t[1].p, t[1].n);
  AddRows(line, original, t, c1, c2, split, op1, op2, std::string_view(secBuf, t[0].n + t[1].n), table);
}

}  // namespace

const char* ScanLine(const char* p, const char* end, LineScan& s) {
#if defined(__SSE2__)
  const __m128i lfV = _mm_set1_epi8('\n'), tabV = _mm_set1_epi8('\t'), spV = _mm_set1_epi8(' '),
                crV = _mm_set1_epi8('\r'), nulV = _mm_setzero_si128(), commaV = _mm_set1_epi8(',');
  unsigned prevTab = 0;
  for (size_t i = 0;; i += 16) {
    const char* at = p + i;
    if (at >= end) return nullptr;
    const size_t avail = static_cast<size_t>(end - at);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const unsigned valid = avail >= 16 ? 0xFFFFu : (1u << avail) - 1;
    const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lfV))) & valid;
    const unsigned lim = lf ? (lf & (0u - lf)) - 1 : valid;  // the bytes of this line
    const unsigned tab = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tabV))) & lim;
    const unsigned sp = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, spV))) & lim;
    const unsigned cr = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, crV))) & lim;
    const unsigned nul = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, nulV))) & lim;
    if (nul) s.plain = false;
    if (cr) {
      if (s.crAt != SIZE_MAX || (cr & (cr - 1))) s.plain = false;
      s.crAt = i + static_cast<size_t>(std::countr_zero(cr));
    }
    if (!s.plain) {
      // The general road cleans the line; only its end is wanted now.
      return lf ? at + std::countr_zero(lf)
                : static_cast<const char*>(std::memchr(at, '\n', avail));
    }
    const unsigned runStart = tab & ~((tab << 1) | prevTab);  // a run of tabs is one delimiter
    if (tab != runStart) s.tabRun = true;
    prevTab = tab >> 15;
    if ((tab | sp | cr) != lim) s.blank = false;
    if (s.firstComma == SIZE_MAX) {
      const unsigned comma =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, commaV))) & lim;
      if (comma) s.firstComma = i + static_cast<size_t>(std::countr_zero(comma));
    }
    unsigned d = runStart | sp;
    while (d && s.nd < kLineTokens) {
      s.pos[s.nd++] = static_cast<uint32_t>(i + static_cast<size_t>(std::countr_zero(d)));
      d &= d - 1;
    }
    if (lf) return at + std::countr_zero(lf);
  }
#else
  s.plain = false;
  return static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
#endif
}

namespace {

// Adds the rows of a plain line of n bytes (its LF not included).  Its
// commas become hyphens in place; `original`, when given, is where the
// line's bytes as read are (p being a copy).  Returns false when the comma
// repair would delete a character: the line then takes the general road.
bool PlainLine(char* p, size_t n, const LineScan& s, TradeTable& table, const char* original) {
  if (s.crAt != SIZE_MAX) {
    if (s.crAt != n - 1) return false;  // a CR inside the line
    --n;
  }
  if (n <= 2) return true;   // too short: dropped
  if (s.blank) return true;  // dropped
  Tokens t;
  size_t from = 0, k = 0;
  if (!s.tabRun) {  // every delimiter is one character
    for (; k < s.nd; ++k) {
      t[k].set(std::string_view(p + from, s.pos[k] - from));
      from = s.pos[k] + 1;
    }
  } else {
    for (; k < s.nd; ++k) {
      t[k].set(std::string_view(p + from, s.pos[k] - from));
      from = s.pos[k] + 1;
      if (p[s.pos[k]] == '\t') {
        while (from < n && p[from] == '\t') ++from;  // the rest of the run
      }
    }
  }
  if (k < kLineTokens) t[k++].set(std::string_view(p + from, n - from));
  for (; k < kLineTokens; ++k) t[k].set(std::string_view());
  if (s.firstComma != SIZE_MAX) {
    const size_t fc = s.firstComma;
    const std::string_view t2 = t[1].view();
    if (!t2.empty() && t2.back() == ',' && fc + 2 < n && p[fc + 1] == ' ' && IsDigit(p[fc + 2])) {
      return false;
    }
    for (char* q = p + fc; (q = static_cast<char*>(std::memchr(q, ',', p + n - q))); ++q) *q = '-';
  }
  AddTokens(std::string_view(p, n), original, t, table);
  return true;
}

}  // namespace

void LineSink::Raw(const char* p, size_t n) {
  if (header_) {
    header_ = false;
    return;
  }
  // Length as read: every CR is dropped from the line.
  size_t crs = 0;
  for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\r', p + n - q))); ++q) ++crs;
  if (n - crs <= 2) return;
  line_.clear();
  bool blank = true;
  char last = 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '\r' || c == '\0') continue;
    if (c == '\t' && last == '\t') continue;
    line_.push_back(c);
    last = c;
    if (blank && c != '\t' && c != ' ' && c != '\n') blank = false;
  }
  if (line_.size() < 2 || blank) return;
  AddTradeLine(line_, table_);
}

void LineSink::Line(const char* p, size_t n, const LineScan& scan) {
  if (header_ || !scan.plain) return Raw(p, n);
  bool added;
  if (scan.firstComma == SIZE_MAX) {
    added = PlainLine(const_cast<char*>(p), n, scan, table_, nullptr);  // no comma: nothing is written
  } else {
    // Commas become hyphens: in a copy, since the bytes may be the file's.
    copy_.assign(p, n);
    added = PlainLine(copy_.data(), n, scan, table_, p);
  }
  if (!added) Raw(p, n);
}


void AddTradeLine(std::string_view cleaned, TradeTable& table) {
  // Working copy: the comma repair may delete a character, and every comma
  // becomes a hyphen.
  thread_local std::string line;
  line.assign(cleaned);
  const size_t firstComma = line.find(',');
  if (firstComma != std::string::npos) {
    const std::string_view t2 = SecondToken(line);
    if (!t2.empty() && t2.back() == ',' && firstComma + 2 < line.size() &&
        line[firstComma + 1] == ' ' && IsDigit(line[firstComma + 2])) {
      line.erase(firstComma + 1, 1);
    }
    for (size_t i = firstComma; i < line.size(); ++i) {
      if (line[i] == ',') line[i] = '-';
    }
  }
  Tokens t;
  Tokenize(line, t);
  AddTokens(line, nullptr, t, table);
}


}  // namespace rts
