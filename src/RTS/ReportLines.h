// The lines of a trade report cut into rows: the scan that finds a line's
// end and its delimiters 16 bytes at a time, and the road each line takes
// into the trade table (see RTS/ReportReader.h for the rules of a line).
// Lines are Windows-1251 bytes, read in place and never written: a line
// whose commas become hyphens is cleaned in a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RTS/TradeTable.h"

namespace rts {

constexpr size_t kLineTokens = 16;  // the tokens of a line that count
// How far past the end of the bytes given ScanLine may read.
constexpr size_t kScanPad = 16;

// What one pass over a line found out.  A line is plain when it has no CR
// but a final one and no NUL: its tokens then lie between its delimiters
// as it stands (a run of tabs counting as one delimiter).
struct LineScan {
  bool plain = true;
  bool blank = true;          // only tabs, spaces and CRs
  bool tabRun = false;        // two tabs in a row somewhere
  bool finalCr = false;       // the line ends with a CR (dropped)
  size_t crAt = SIZE_MAX;     // where the only CR is
  size_t firstComma = SIZE_MAX;
  size_t nd = 0;              // delimiters found, at most kLineTokens
  uint32_t pos[kLineTokens];  // where they are
};

// Finds the LF that ends the line starting at p, noting what makes the line
// plain or not.  Returns nullptr when no LF comes before `end`.  Reads up to
// kScanPad - 1 bytes past `end`, which must be readable (their values do
// not matter).
const char* ScanLine(const char* p, const char* end, LineScan& s);

// Takes the lines of one stretch of a report, in order, into a table: the
// header dropped, plain lines cut where they lie, the others cleaned step
// by step first.
// Invariant: header_ is true until the first line has been taken.
class LineSink {
 public:
  LineSink(TradeTable& table, bool header) : table_(table), header_(header) { line_.reserve(1024); }

  // One line of n bytes (without its LF) as ScanLine saw it.
  void Line(const char* p, size_t n, const LineScan& scan);

 private:
  // The general road: cleans the line (CRs, NULs, tab runs) and, when it
  // is kept, adds its rows.
  void Raw(const char* p, size_t n);

  TradeTable& table_;
  std::string line_;  // a line being cleaned
  std::string copy_;  // a plain line whose commas become hyphens
  bool header_;
};

}  // namespace rts
