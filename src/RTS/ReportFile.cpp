#include "RTS/ReportFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

#include "Utils/FileTexts.h"

namespace rts {

namespace {

[[noreturn]] void ReadFailure(const std::string& osName, const std::string& reason) {
  throw std::runtime_error(ReadErrorText(osName, reason));
}

// Refuses what is no regular file.
void RequireRegular(const std::string& osName, platform::FileKind kind) {
  if (kind == platform::FileKind::Directory) ReadFailure(osName, platform::ErrorText(EISDIR));
  if (kind != platform::FileKind::Regular) ReadFailure(osName, kNotRegularFile);
}

}  // namespace

void ReportReadFailure(const std::string& osName, int error) { ReadFailure(osName, platform::ErrorText(error)); }

bool ReportFile::Open(const std::string& osName) {
  platform::FileStatus status;
  if (osName.empty() || platform::StatusOf(osName, status) != 0) return false;
  RequireRegular(osName, status.kind);
  platform::File file;
  if (const int error = file.OpenToRead(osName)) ReportReadFailure(osName, error);
  if (const int error = file.Status(status)) ReportReadFailure(osName, error);
  RequireRegular(osName, status.kind);
  file_ = std::move(file);
  size_ = static_cast<size_t>(status.size);
  return true;
}

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// What the program needs beside the trades (its code, threads, buffers,
// the work after the reading) is kept free of them.
constexpr size_t kKeptFree = 256 * kMiB;

std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " МБ"; }

}  // namespace

ReportMemoryBound::ReportMemoryBound(std::string osName, size_t fileSize)
    : name_(std::move(osName)),
      fileSize_(fileSize),
      physical_(platform::PhysicalMemory()),
      limit_(platform::AddressSpaceLimit()) {}

size_t ReportMemoryBound::Room(size_t tableBytes) const {
  uint64_t room = UINT64_MAX;
  // The trades keep to three quarters of the machine's memory.
  if (physical_ > 0) {
    const uint64_t most = physical_ / 4 * 3;
    room = most > tableBytes + kKeptFree ? most - tableBytes - kKeptFree : 0;
  }
  // Under an address space limit, what the process holds already counts
  // (the table among it).
  if (limit_ > 0) {
    const uint64_t used = platform::AddressSpaceInUse();
    room = std::min<uint64_t>(room, limit_ > used + kKeptFree ? limit_ - used - kKeptFree : 0);
  }
  return room >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(room);
}

size_t ReportMemoryBound::ReserveRoom() const {
  const size_t room = Room(0);
  return room == SIZE_MAX ? room : room / 4;
}

void ReportMemoryBound::Check(size_t unpackedBytes, size_t tableBytes) const {
  // A table's next growth may take half as much again as it holds while
  // the old block still lives (its text grows by half, and the allocator
  // may copy rather than move it; its row index doubles), so that much
  // must still be free.
  const size_t room = Room(tableBytes);
  if (room == SIZE_MAX || room >= tableBytes + tableBytes / 2 + 16 * kMiB) return;
  throw std::runtime_error("Отчет " + name_ + " не помещается в памяти: из " + Megabytes(fileSize_) +
                           " файла распаковано уже " + Megabytes(unpackedBytes) + ", сделки занимают " +
                           Megabytes(tableBytes) + ", свободно еще " + Megabytes(room));
}

}  // namespace rts
