/*
 * Builds and reads the head and field descriptors of a dBASE III header, checks a header read from
 * disk against the file's size, and tells how many records fit under kMaxTableBytes. NeededBytes
 * reads only the header length, so a caller can read the fixed head first and then the whole
 * header. DecodeHeader calls it again and checks each descriptor, the record length and the record
 * count against the file. LayOut sets offsets and lengths before EncodeHeader writes them.
 */
#include "tableaccess/DbfHeader.h"

#include "Utils/Text1251.h"
#include "tableaccess/EngineError.h"

#include <cstring>

namespace rts::dbf {

namespace {

// Little-endian, from the highest byte down: the bytes 0x21 0x01 with `bytes` 2 give 0x0121 = 289.
uint32_t GetLE(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Lowest byte first; bits above 8 * `bytes` are dropped.
void PutLE(char* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<char>(static_cast<unsigned char>(v >> (8 * i)));
}

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

[[noreturn]] void Broken(const std::string& why) { throw StatementError(why); }

}  // namespace

// The header and the one end-mark byte come off the limit before dividing. A record length of 0,
// or a header that alone passes the limit, gives 0 rather than a division by zero or a wrapped
// subtraction.
uint64_t MaxRecords(uint32_t headerLength, uint32_t recordLength) {
  const uint64_t fixed = uint64_t{headerLength} + 1;  // the header and the end mark
  if (recordLength == 0 || fixed > kMaxTableBytes) return 0;
  return (kMaxTableBytes - fixed) / recordLength;
}

std::string TableLimitReason(uint64_t room) {
  std::string why = "файл dBASE III не может быть больше 2 ГБ: в таблицу ";
  if (room == 0) return why + "больше нельзя добавить ни одной записи";
  // "не более 1 записи", "не более 21 записи", "не более 5 записей", "не более 11 записей"
  const bool one = room % 10 == 1 && room % 100 != 11;
  return why + "можно добавить ещё не более " + std::to_string(room) + (one ? " записи" : " записей");
}

// Byte 0 of a record is the deletion flag, so the first field starts at 1: widths 10 and 8 give
// offsets 1 and 11 and a record length of 19. The header is the head, one descriptor a field, and
// the terminating byte.
void LayOut(Header& h) {
  uint32_t offset = 1;
  for (Field& f : h.fields) {
    f.offset = offset;
    offset += f.width;
  }
  h.headerLength = static_cast<uint16_t>(kDescriptorBytes * h.fields.size() + kHeadBytes + 1);
  h.recordLength = static_cast<uint16_t>(offset);
}

std::string EncodeHeader(const Header& h) {
  std::string bytes(kHeadBytes, '\0');
  bytes[0] = static_cast<char>(h.version);
  std::memcpy(bytes.data() + 1, h.lastUpdate.data(), 3);
  PutLE(bytes.data() + 4, h.recordCount, 4);
  PutLE(bytes.data() + 8, h.headerLength, 2);
  PutLE(bytes.data() + 10, h.recordLength, 2);
  for (const Field& f : h.fields) {
    char d[kDescriptorBytes] = {};
    // Names are cut to 11 bytes; the descriptor starts zeroed, so a shorter name ends in zero
    // bytes.
    std::memcpy(d, f.name.data(), std::min<size_t>(f.name.size(), 11));
    d[11] = f.type;
    PutLE(d + 12, f.offset, 4);
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    bytes.append(d, kDescriptorBytes);
  }
  bytes.push_back(kHeaderEnd);
  return bytes;
}

// A length below the head plus its terminator, or past the file's end, is refused here, so the
// caller never reads beyond the file.
size_t NeededBytes(std::string_view head, uint64_t fileSize) {
  if (fileSize < kHeadBytes || head.size() < kHeadBytes) Broken(EngineText("файл короче заголовка dBASE"));
  const uint32_t headerLength = GetLE(Bytes(head) + 8, 2);
  if (headerLength < kHeadBytes + 1 || headerLength > fileSize)
    Broken(EngineText("длина заголовка ") + std::to_string(headerLength) + EngineText(" не подходит к файлу в ") +
           std::to_string(fileSize) + EngineText(" байт"));
  return headerLength;
}

Header DecodeHeader(std::string_view bytes, uint64_t fileSize) {
  const size_t headerLength = NeededBytes(bytes, fileSize);
  if (bytes.size() < headerLength) Broken(EngineText("заголовок не читается"));
  const unsigned char* head = Bytes(bytes);
  Header h;
  h.version = head[0];
  std::memcpy(h.lastUpdate.data(), head + 1, 3);
  h.recordCount = GetLE(head + 4, 4);
  h.headerLength = static_cast<uint16_t>(headerLength);
  h.recordLength = static_cast<uint16_t>(GetLE(head + 10, 2));
  uint64_t offset = 1;
  // Each descriptor must fit whole before headerLength, and the terminator must come before it
  // too.
  for (size_t pos = kHeadBytes;; pos += kDescriptorBytes) {
    if (pos >= headerLength) Broken(EngineText("у описаний полей нет завершающего байта 0x0D"));
    if (bytes[pos] == kHeaderEnd) break;
    if (pos + kDescriptorBytes > headerLength) Broken(EngineText("описание поля выходит за конец заголовка"));
    const char* d = bytes.data() + pos;
    Field f;
    f.name.assign(d, strnlen(d, 11));
    // The type letter is upper-cased, so a lower-case type in the file counts as the same type.
    f.type = static_cast<char>(UpperChar1251(static_cast<unsigned char>(d[11])));
    f.width = static_cast<uint8_t>(d[16]);
    f.decimals = static_cast<uint8_t>(d[17]);
    // Offsets come from the running sum of widths; the offsets stored in the descriptor are not
    // read.
    f.offset = static_cast<uint32_t>(offset);
    if (f.name.empty()) Broken(EngineText("у поля ") + std::to_string(h.fields.size() + 1) + EngineText(" нет имени"));
    if (f.width == 0) Broken(EngineText("у поля ") + f.name + EngineText(" ширина 0"));
    offset += f.width;
    if (offset > h.recordLength)
      Broken(EngineText("поле ") + f.name + EngineText(" выходит за длину записи ") + std::to_string(h.recordLength));
    h.fields.push_back(std::move(f));
  }
  if (h.fields.empty()) Broken(EngineText("в таблице нет полей"));
  if (offset != h.recordLength)
    Broken(EngineText("длина записи ") + std::to_string(h.recordLength) + EngineText(" не равна сумме ширин полей (") +
           std::to_string(offset) + ")");
  // The sum is taken in 64 bits, so a large count times the record length cannot wrap.
  // recordLength is at least 2 here, since there is a field and every width is above 0.
  if (headerLength + uint64_t{h.recordCount} * h.recordLength > fileSize)
    Broken(EngineText("в заголовке записей: ") + std::to_string(h.recordCount) + EngineText(", а в файле только ") +
           std::to_string((fileSize - headerLength) / h.recordLength));
  return h;
}

// The date (YY MM DD) and then the count, in the order the header stores them, so that one write
// updates both.
std::array<char, 7> EncodeDateAndCount(const std::array<uint8_t, 3>& date, uint32_t count) {
  std::array<char, 7> out{};
  std::memcpy(out.data(), date.data(), 3);
  PutLE(out.data() + 3, count, 4);
  return out;
}

}  // namespace rts::dbf
