/*
 * Writes a new DBF table file that holds only a header: a 32-byte table header, one 32-byte
 * descriptor per field, then the byte 0x0D. TDBF collects field descriptions through AddField.
 * CreateTable first has CalcLengths set each field's offset and the header and record lengths,
 * then serializes everything and writes it in one call. CreateDbfTable wraps this and turns a
 * failure into a message. LeadingFieldNamesMatch checks that a name list begins with the given
 * fields in order.
 */
#include "MakeDBF/MakeDBF.h"

#include "Utils/Text1251.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rts {

namespace {

// Only the ASCII letters a to z change. Windows-1251 letters above 0x7F pass through unchanged,
// because they fail the range test whether char is signed or not.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Stores the lowest byte first and drops any bytes beyond `bytes`. For example, v = 0x0141 with
// bytes = 2 gives 0x41 then 0x01.
void PutLE(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TDBFField::TDBFField(const std::string& name, char fieldType, uint8_t width, uint8_t decimals)
    : FieldType(fieldType), Width(width), Decimals(decimals) {
  // Copies at most sizeof Name bytes, so a longer name is cut off here. AddField rejects such
  // names before they reach this point.
  for (size_t i = 0; i < name.size() && i < sizeof Name; ++i)
    Name[i] = static_cast<uint8_t>(AsciiUpper(name[i]));
}

TDBF::TDBF() = default;

// Returns false and adds nothing for a type other than C, N, L or D (either case) or for a name
// longer than the Name area. CreateDbfTable ignores this result, so a rejected field is simply
// left out of the file.
bool TDBF::AddField(const std::string& name, char fieldType, uint8_t width, uint8_t decimals) {
  const char type = AsciiUpper(fieldType);
  if (type != 'C' && type != 'N' && type != 'L' && type != 'D') return false;
  if (name.size() > sizeof TDBFField::Name) return false;  // would not fit its area
  Fields.push_back(std::make_unique<TDBFField>(name, type, width, decimals));
  return true;
}

void TDBF::CalcLengths() {
  // Offsets start at 1 because each record keeps its first byte in front of the fields. For
  // example, widths 10 and 5 give offsets 1 and 11 and a record length of 16. With two fields the
  // header length is 32 + 2×32 + 1 = 97. Both lengths are cut to 16 bits.
  uint32_t offset = 1;
  for (auto& f : Fields) {
    f->Offset = offset;
    offset += f->Width;
  }
  HeaderLength = static_cast<uint16_t>(32 * Fields.size() + 33);
  RecordLength = static_cast<uint16_t>(offset);
}

bool TDBF::CreateTable() {
  // The lengths are recomputed here so that the header always matches the current field list.
  CalcLengths();
  std::string bytes(32, '\0');
  auto* h = reinterpret_cast<uint8_t*>(bytes.data());
  h[0] = Version;
  std::memcpy(h + 1, LastUpdate, 3);
  PutLE(h + 4, RecordCount, 4);
  PutLE(h + 8, HeaderLength, 2);
  PutLE(h + 10, RecordLength, 2);
  std::memcpy(h + 12, Reserved, 20);
  for (const auto& f : Fields) {
    uint8_t d[32];
    std::memcpy(d, f->Name, 11);
    d[11] = static_cast<uint8_t>(f->FieldType);
    PutLE(d + 12, f->Offset, 4);
    d[16] = f->Width;
    d[17] = f->Decimals;
    std::memcpy(d + 18, f->Reserved, 14);
    bytes.append(reinterpret_cast<const char*>(d), 32);
  }
  bytes.push_back('\x0D');

  // Every step runs even after a failure; the result tells.
  bool ok = true;
  // When fopen fails, errno is left as fopen set it, and CreateDbfTable reads it for its message.
  std::FILE* file = std::fopen(OsFileName(FileName).c_str(), "wb");
  if (!file) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ok = false;
  // fclose runs even after a short write so that the handle is always released. A failure to flush
  // at close also counts as a failure.
  if (std::fclose(file) != 0) ok = false;
  return ok;
}

bool CreateDbfTable(const std::string& path, std::span<const TableField> fields, std::string* failure) {
  TDBF dbf;
  for (const TableField& f : fields) dbf.AddField(f.name, f.type, f.width, f.decimals);
  dbf.FileName = path;
  // errno is cleared first, so a failure that no C library call reported produces a message
  // without the system error text.
  errno = 0;
  if (dbf.CreateTable()) return true;
  const int error = errno;
  if (failure)
    *failure = "Файл " + Cp1251ToUtf8(path) + " не создан" + (error ? std::string(": ") + std::strerror(error) : "");
  return false;
}

// Extra names after the fields are allowed. The comparison is exact and case-sensitive, and an
// empty field list always matches.
bool LeadingFieldNamesMatch(const std::vector<std::string>& names, std::span<const TableField> fields) {
  if (names.size() < fields.size()) return false;
  for (size_t i = 0; i < fields.size(); ++i)
    if (names[i] != fields[i].name) return false;
  return true;
}

}  // namespace rts
