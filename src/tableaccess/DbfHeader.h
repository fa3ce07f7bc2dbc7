// The header of a dBASE III table file, as bytes and back: the one codec
// that both the writer of new tables (TDBF) and the record code use.
//
//   bytes 0-31   version, date of the last update (YY MM DD), record count
//                (4 bytes), header length (2), record length (2), 20 zero
//                bytes; numbers little-endian
//   32 each      one descriptor per field: name (11 bytes, zero-padded),
//                type letter, offset in the record (4), width, decimals,
//                14 zero bytes
//   1            the terminator 0x0D
//
// Records follow the header, each a deletion flag (' ' or '*') and the
// fields; 0x1A marks the end of the last one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rts::dbf {

inline constexpr size_t kHeadBytes = 32;        // the table's own part
inline constexpr size_t kDescriptorBytes = 32;  // one per field
inline constexpr char kHeaderEnd = '\x0D';
inline constexpr char kEndOfRecords = '\x1A';

struct Field {
  std::string name;  // as stored (bytes before the first NUL), at most 11
  char type = 'C';
  uint8_t width = 0;
  uint8_t decimals = 0;
  uint32_t offset = 0;  // in the record; the deletion flag is byte 0
  friend bool operator==(const Field&, const Field&) = default;
};

struct Header {
  uint8_t version = 0x03;
  std::array<uint8_t, 3> lastUpdate{};  // YY MM DD
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  std::vector<Field> fields;
};

// The lengths a header of `fields` has: 32 * fields + 33, and 1 + the
// widths; each field's offset set to 1 + the widths before it.
void LayOut(Header& header);

// The header's bytes (header.headerLength of them when laid out), as the
// members say: lengths and offsets are not recomputed.
std::string EncodeHeader(const Header& header);

// The header at the start of a file of `fileSize` bytes whose first bytes
// are `bytes` (the whole header, or at least its first 32 bytes: then
// NeededBytes tells how many to read).  Every length is checked against
// the file and the fields, so that no later read runs past the end; type
// letters are upper-cased, offsets computed from the widths.  Throws
// TableError (a file that is no dBASE table) naming what is wrong.
size_t NeededBytes(std::string_view head, uint64_t fileSize);
Header DecodeHeader(std::string_view bytes, uint64_t fileSize);

// The format's limit on the size of a table file: 2 GiB, the end mark
// 0x1A included (many readers keep file offsets in signed 32 bits).  A
// table of these lengths holds at most MaxRecords records, deleted ones
// included (they keep their place).
inline constexpr uint64_t kMaxTableBytes = uint64_t{1} << 31;
uint64_t MaxRecords(uint32_t headerLength, uint32_t recordLength);
// Why a table that can take only `room` more records refuses more (UTF-8):
// "файл dBASE III не может быть больше 2 ГБ: в таблицу можно добавить ещё
// не более N записей" (or "... больше нельзя добавить ни одной записи").
std::string TableLimitReason(uint64_t room);

// The 7 bytes at offset 1 that change as records are written: the date of
// the last update and the record count.
inline constexpr size_t kCountOffset = 1;
std::array<char, 7> EncodeDateAndCount(const std::array<uint8_t, 3>& date, uint32_t count);

}  // namespace rts::dbf
