// A table near the format's limit of 2 GiB without writing 2 GiB: its
// header counts records up to `room` short of the most it can hold, and the
// file is grown to that size sparse (the records are zero bytes that no
// test reads), with 0x1A after them.
#pragma once

#include "tableaccess/DbfHeader.h"
#include "tests/ScratchDir.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace rts::testing {

// Fills the table at `path` so that it can take exactly `room` more
// records (what records it held become zero bytes).
inline void FillUpTo(const std::string& path, uint64_t room) {
  std::string head = ReadBytes(path);
  if (head.size() < 32) throw std::runtime_error("no table: " + path);
  const uint32_t headerLength = static_cast<uint8_t>(head[8]) | static_cast<uint8_t>(head[9]) << 8;
  const uint32_t recordLength = static_cast<uint8_t>(head[10]) | static_cast<uint8_t>(head[11]) << 8;
  const uint64_t count = dbf::MaxRecords(headerLength, recordLength) - room;
  for (int k = 0; k < 4; ++k) head[4 + static_cast<size_t>(k)] = static_cast<char>(count >> (8 * k));
  head.resize(headerLength);
  WriteBytes(path, head);
  const uint64_t end = headerLength + count * recordLength;
  if (::truncate(path.c_str(), static_cast<off_t>(end + 1)) != 0) throw std::runtime_error("cannot grow " + path);
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f || std::fseek(f, static_cast<long>(end), SEEK_SET) != 0 || std::fputc(dbf::kEndOfRecords, f) == EOF)
    throw std::runtime_error("cannot mark " + path);
  std::fclose(f);
}

}  // namespace rts::testing
