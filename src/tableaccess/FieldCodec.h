// Field values and their bytes in a dBASE III record.
//
// DecodeField reads a field as SQL sees it: C text without its trailing
// blanks; N and F numbers (integers when the field has no decimals), L 0 or
// 1, D and others text without blanks around; blanks (or NULs) are NULL,
// except in C fields, which read "".  A number field whose text is no
// finite number (an overflow mark, say) reads as that text, without the
// blanks around it that SQLite skips when it reads a number from a text.
//
// EncodeField writes a value into a field with the dBASE rules: text padded
// with blanks, numbers right-aligned with exactly their decimals (rounded
// half away from zero on the value's 15-significant-digit decimal form),
// dates as YYYYMMDD (from a date text of the system's format too), L as T, F
// or ?, NULL as blanks.  A value that does not fit is refused, naming the
// field and the value (ValueRefusedError): nothing is ever cut silently.
//
// Writable tells the types EncodeField writes as dBASE readers read them:
// C, N, F (a number stored as text, like N), L and D.  A field of any other
// type (a memo's block number, binary numbers, pictures, anything unknown)
// is read as the text stored and never written: a blank record or a text
// would corrupt it.
//
// CompareValues orders values as SQLite does: NULL, numbers (an integer and
// a real compared exactly), then text byte by byte.  Bytes are Windows-1251
// throughout.
#pragma once

#include <cstdint>
#include <string_view>

#include "tableaccess/DbfHeader.h"

namespace rts::dbf {

// One value: read from a field, or handed to the writer.  `text` points into
// the bytes it was read from (or the caller's), never owned.
struct Value {
  enum Kind { Null, Integer, Real, Text } kind = Null;
  int64_t integer = 0;
  double real = 0;
  std::string_view text;
};

Value DecodeField(const Field& field, const char* bytes, size_t width);
// The end of the bytes [bytes, bytes + width) without their trailing blanks
// and NULs (the padding of a field), eight bytes at a time.
const char* EndWithoutPadding(const char* bytes, size_t width);
void EncodeField(const Field& field, const Value& v, char* out);
bool Writable(const Field& field);
int CompareValues(const Value& a, const Value& b);

}  // namespace rts::dbf
