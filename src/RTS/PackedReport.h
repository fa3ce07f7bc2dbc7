// Reports as the exchange sends them: packed with gzip, or in a zip archive.
//
// The reader decides by a file's first bytes, never by its name: 1F 8B is a
// gzip file (one member or several, read one after the other, as gzip(1)
// reads them); "PK" 03 04 (or 05 06, an empty archive) is a zip archive.
// Anything else is a plain report.
//
// A zip archive gives the report of its one file; of several files, the one
// whose name ends in ".txt" (in any letter case).  Several such, or several
// files and none such, or no file at all, is refused with a message naming
// the archive and its files.
//
// The unpacked bytes are streamed: a thread of its own unpacks ahead of the
// reader, a few blocks at most, so that unpacking and reading a large
// report overlap.  gzip is unpacked by ISA-L (its inflate is several times
// faster than zlib's), zip archives by libarchive; both check each member's
// CRC and length.  A damaged file (a bad block, a wrong checksum, a file cut
// short, bytes after the last gzip member that are no member) throws
// std::runtime_error naming the file, at the point where the damage is met:
// the caller drops what it read, so a part of a report is never taken for
// all of it.
//
// File names here are the operating system's (UTF-8); messages are UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Utils/Platform.h"

namespace rts {

enum class ReportPacking { Plain, Gzip, Zip };

// The packing of the open file `file` by its first bytes (read at offset
// 0: the file's position is left alone).  A file too short for any mark is
// Plain.  A file whose first bytes cannot be read throws std::runtime_error
// "Ошибка чтения файла NAME: REASON" (`name` as in OpenUnpackedReport): a
// packed report is never taken for a plain one because a read failed.
ReportPacking DetectPacking(const platform::File& file, const std::string& name);

// The unpacked bytes of a packed report, in order.
class UnpackedReport {
 public:
  virtual ~UnpackedReport() = default;
  // `n` (> 0) bytes into `buf`, fewer only where the report ends; 0 only at
  // its end.  Throws std::runtime_error (see above) when the file is
  // damaged or cannot be read.  A caller that looks for line ends in what
  // it was given so may rely on getting full buffers: a long line then
  // costs it one look per buffer it fills, not one per unpacked block.
  virtual size_t Read(char* buf, size_t n) = 0;
  // Bytes of the packed file taken so far, for a progress display; safe
  // to call from the reading thread while unpacking goes on.
  virtual size_t PackedBytesRead() const = 0;
  // The size of the unpacked report as the file states it (gzip: the
  // length of its last member, modulo 4 GiB; zip: the file's size in the
  // archive); 0 when unknown.  Only a hint for reserving memory.
  virtual size_t SizeHint() const = 0;
};

// Opens the packed report in `file` (the caller's, kept open while the
// result lives).  `name` names the file in messages.  A zip archive whose
// report cannot be chosen, or whose directory is damaged, throws here.
std::unique_ptr<UnpackedReport> OpenUnpackedReport(const platform::File& file, ReportPacking packing,
                                                   const std::string& name);

// `report` read through, `check` called before each read with the bytes
// handed out so far (it throws to stop the reading: a bound on what the
// reader may take).  `report` outlives the result.
std::unique_ptr<UnpackedReport> CheckedBeforeEachRead(UnpackedReport& report, std::function<void(size_t)> check);

// Of the files of a zip archive (in archive order; folders left out), the
// index of the report as the rule above chooses it.  Throws
// std::runtime_error naming `archive` and the files otherwise.
size_t ChooseZipMember(const std::vector<std::string>& files, const std::string& archive);

}  // namespace rts
