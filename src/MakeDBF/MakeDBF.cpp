/*
 * Builds dBASE III headers. TDBF collects field descriptors through AddField, and CalcLengths
 * derives offsets and lengths from them. CreateTable then encodes the header with the shared codec
 * and writes it. CreateDbfTable drives that sequence from a TableField layout and turns errno into
 * operator text.
 */
#include "MakeDBF/MakeDBF.h"

#include "Utils/FileTexts.h"
#include "Utils/Platform.h"
#include "Utils/Text1251.h"
#include "tableaccess/DbfHeader.h"

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rts {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

TDBFField::TDBFField(const std::string& name, char fieldType, uint8_t width, uint8_t decimals)
    : FieldType(fieldType), Width(width), Decimals(decimals) {
  // Bytes past 11 are dropped and the rest stay zero from the initializer, so an 11-byte name has
  // no terminating zero.
  for (size_t i = 0; i < name.size() && i < sizeof Name; ++i)
    Name[i] = static_cast<uint8_t>(AsciiUpper(name[i]));
}

TDBF::TDBF() = default;

bool TDBF::AddField(const std::string& name, char fieldType, uint8_t width, uint8_t decimals) {
  const char type = AsciiUpper(fieldType);
  if (type != 'C' && type != 'N' && type != 'L' && type != 'D') return false;
  if (name.size() > sizeof TDBFField::Name) return false;  // would not fit its area
  Fields.push_back(std::make_unique<TDBFField>(name, type, width, decimals));
  return true;
}

void TDBF::CalcLengths() {
  // Offsets start at 1 because the first record byte is the deletion flag. For example, widths 10
  // and 8 give offsets 1 and 11 and a record length of 19.
  uint32_t offset = 1;
  for (auto& f : Fields) {
    f->Offset = offset;
    offset += f->Width;
  }
  // The header is 32 fixed bytes, plus 32 per descriptor, plus the 0x0D terminator, so two fields
  // give 97.
  HeaderLength = static_cast<uint16_t>(32 * Fields.size() + 33);
  RecordLength = static_cast<uint16_t>(offset);
}

bool TDBF::CreateTable() {
  CalcLengths();
  dbf::Header h;
  h.version = Version;
  std::copy(std::begin(LastUpdate), std::end(LastUpdate), h.lastUpdate.begin());
  h.recordCount = RecordCount;
  h.headerLength = HeaderLength;
  h.recordLength = RecordLength;
  for (const auto& f : Fields) {
    dbf::Field d;
    d.name.assign(reinterpret_cast<const char*>(f->Name), sizeof f->Name);  // the area, byte for byte
    while (!d.name.empty() && d.name.back() == '\0') d.name.pop_back();
    d.type = f->FieldType;
    d.width = f->Width;
    d.decimals = f->Decimals;
    d.offset = f->Offset;
    h.fields.push_back(std::move(d));
  }
  const std::string bytes = dbf::EncodeHeader(h);

  // The file is closed even after a failed write; errno tells the first
  // failure to the caller (CreateDbfTable).
  platform::File file;
  if (const int error = file.Create(OsFileName(FileName), false, 0666)) {
    errno = error;
    return false;
  }
  const int writeError = file.Write(bytes.data(), bytes.size());
  const int closeError = file.Close();
  if (writeError || closeError) {
    errno = writeError ? writeError : closeError;
    return false;
  }
  return true;
}

bool CreateDbfTable(const std::string& path, std::span<const TableField> fields, std::string* failure) {
  TDBF dbf;
  for (const TableField& f : fields) dbf.AddField(f.name, f.type, f.width, f.decimals);
  dbf.FileName = path;
  // errno is cleared first so that a failure which set none gives an empty reason instead of a
  // stale one.
  errno = 0;
  if (dbf.CreateTable()) return true;
  const int error = errno;
  if (failure)
    *failure = NotCreatedText(Cp1251ToUtf8(path), error ? std::strerror(error) : "");
  return false;
}

bool LeadingFieldNamesMatch(const std::vector<std::string>& names, std::span<const TableField> fields) {
  if (names.size() < fields.size()) return false;
  for (size_t i = 0; i < fields.size(); ++i)
    if (names[i] != fields[i].name) return false;
  return true;
}

}  // namespace rts
