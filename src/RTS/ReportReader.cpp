#include "RTS/ReportReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "RTS/PackedReport.h"
#include "RTS/ReportLines.h"
#include "RTS/ReportSource.h"
#include "UtilPrgs/Progress.h"
#include "Utils/FileTexts.h"
#include "Utils/LargeArray.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"

namespace rts {

namespace {

// Sizing of the table before reading: rows are reserved for the whole
// report (a trade line takes at least kMinLineBytes), so that the second
// half's rows join the first half's without moving them; reserved room that
// is never written costs no memory.
constexpr size_t kMinLineBytes = 48;
constexpr size_t kSpareRows = 16;
// Bytes the table may copy (lines with commas, cleaned lines; every cell of
// a report read through a buffer): at most the report's bytes and an eighth
// more, with a little room besides.
constexpr size_t kCopyShare = 8;
constexpr size_t kSpareBytes = 4096;
// A report smaller than this is read by one thread.
constexpr size_t kSplitFrom = 4096;
// Bytes of the mapped report taken between two counts of the progress.
constexpr size_t kCountStep = 4 << 20;
// Buffered reading (a packed report, a report that cannot be mapped): the
// block read at a time, and the least block for a small one.
constexpr size_t kBlock = 4 << 20;
constexpr size_t kLeastBlock = 64 << 10;
// How often the calling thread shows the count while the other half is read.
constexpr auto kProgressEvery = std::chrono::milliseconds(50);

// The reason told for a report cut short or rewritten while it was read.
constexpr const char* kChangedWhileRead = "файл изменен во время чтения";

// Rows for a report of `rowsFor` bytes, copies of lines from `bytesFor`.
void ReserveFor(TradeTable& table, size_t rowsFor, size_t bytesFor) {
  table.Reserve(rowsFor / kMinLineBytes + kSpareRows, bytesFor + bytesFor / kCopyShare + kSpareBytes);
}

// The bytes read so far by both halves of the file.  Only the calling
// thread reports them to the progress display.
struct ReadCount {
  std::atomic<size_t> bytes{0};
  ProgressSink* sink = nullptr;
  size_t size = 0;
  void Report() const {
    if (sink) sink->UpdateStep(0, static_cast<int>(bytes.load() / 1024), static_cast<int>(size / 1024));
  }
};

// One stretch of a report to read into a table.
struct RangeRead {
  TradeTable& table;
  ReadCount& count;
  bool header = false;          // its first line is the report's header
  bool reportsProgress = false;  // this thread shows the count
};

// What reading one stretch came to.
struct RangeOutcome {
  bool ctrlZ = false;         // a Ctrl-Z began a line: the report ends there
  std::exception_ptr failure;  // what was thrown (a read error, no memory, a cancel)
};

// Adds the lines in [p, end), p being where a line begins.  At the end of
// the bytes (`last`) an unfinished line is taken as it is; otherwise it is
// left, and where it begins is returned.  A Ctrl-Z where a line begins ends
// the reading (outcome.ctrlZ).  end + kScanPad must be readable.
const char* AddLines(const char* p, const char* end, bool last, LineSink& sink, RangeOutcome& outcome) {
  while (p < end) {
    if (*p == '\x1a') {
      outcome.ctrlZ = true;
      return end;
    }
    LineScan scan;
    const char* lf = ScanLine(p, end, scan);
    if (!lf) {
      if (!last) break;
      lf = end;  // the last line, without LF
    }
    sink.Line(p, static_cast<size_t>(lf - p), scan);
    p = lf == end ? end : lf + 1;
  }
  return p;
}

// Reads the mapped bytes [from, to) of `source` (both where a line begins,
// or the end) in place.  The last kScanPad bytes of the file are scanned
// in a padded copy, since the scan reads a little past what it is given.
void ReadMapped(const ReportSource& source, size_t from, size_t to, const RangeRead& read, RangeOutcome& outcome) {
  try {
    LineSink sink(read.table, read.header);
    const char* base = source.data();
    const size_t inPlaceEnd = std::max(from, std::min(to, source.size() > kScanPad ? source.size() - kScanPad : 0));
    const char* p = base + from;
    while (p < base + inPlaceEnd && !outcome.ctrlZ) {
      const char* stepEnd = std::min(p + kCountStep, base + inPlaceEnd);
      const char* next = AddLines(p, stepEnd, false, sink, outcome);
      if (next == p) {  // a line longer than a step: taken from the buffer below
        if (stepEnd == base + inPlaceEnd) break;
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(base + inPlaceEnd - p)));
        if (!lf) break;
        next = AddLines(p, lf + 1, false, sink, outcome);
      }
      read.count.bytes += static_cast<size_t>(next - p);
      if (read.reportsProgress) read.count.Report();
      p = next;
    }
    if (outcome.ctrlZ || p >= base + to) return;
    const size_t rest = static_cast<size_t>(base + to - p);
    LargeArray<char> padded(rest + kScanPad);
    std::memcpy(padded.data(), p, rest);
    std::memset(padded.data() + rest, 0, kScanPad);
    AddLines(padded.data(), padded.data() + rest, true, sink, outcome);
    read.count.bytes += rest;
    if (read.reportsProgress) read.count.Report();
  } catch (...) {
    outcome.failure = std::current_exception();
  }
}

// Reads the lines of `file` (or, with `unpacked`, of the report unpacked
// from it) from its start to its end through a buffer; the count follows
// the packed bytes taken when unpacking.
void ReadBuffered(const ReportFile& file, const std::string& osName, UnpackedReport* unpacked, const RangeRead& read,
                  RangeOutcome& outcome) {
  try {
    LineSink sink(read.table, read.header);
    // A small report is not given, and cleared, a block of 4 MiB.  A file
    // that grows meanwhile is read all the same.
    LargeArray<char> buf(std::clamp<size_t>(read.count.size + 1, kLeastBlock, kBlock) + kScanPad);
    size_t have = 0;   // bytes in buf
    size_t at = 0;     // file offset of the next read
    for (;;) {
      if (have == buf.size() - kScanPad) {  // a very long line
        LargeArray<char> wider((buf.size() - kScanPad) * 2 + kScanPad);
        std::memcpy(wider.data(), buf.data(), have);
        buf.swap(wider);
      }
      const size_t want = buf.size() - kScanPad - have;
      size_t got = 0;
      if (unpacked) {
        got = unpacked->Read(buf.data() + have, want);
        read.count.bytes = unpacked->PackedBytesRead();
      } else {
        if (const int error = file.ReadAt(buf.data() + have, want, at, got)) ReportReadFailure(osName, error);
        read.count.bytes += got;
      }
      at += got;
      if (read.reportsProgress) read.count.Report();
      const bool eof = got == 0;
      have += got;
      std::memset(buf.data() + have, 0, kScanPad);
      const char* p = AddLines(buf.data(), buf.data() + have, eof, sink, outcome);
      if (eof || outcome.ctrlZ) return;
      // Keep the unfinished line for the next block.
      const size_t rest = static_cast<size_t>(buf.data() + have - p);
      std::memmove(buf.data(), p, rest);
      have = rest;
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
}

// Empties the table and throws what the reading met.
void ThrowIfFailed(const RangeOutcome& outcome, TradeTable& table) {
  if (!outcome.failure) return;
  table.Clear();
  std::rethrow_exception(outcome.failure);
}

// A packed report (see PackedReport.h): unpacked as it is read, on one
// road.  Damage met on the way empties the table and is thrown.
void ReadPacked(const ReportFile& file, ReportPacking packing, const std::string& name, size_t packedSize,
                TradeTable& table, ProgressSink* progress) {
  RangeOutcome outcome;
  ReadCount count;
  count.sink = progress;
  count.size = packedSize;
  try {
    const std::unique_ptr<UnpackedReport> unpacked = OpenUnpackedReport(file.file(), packing, name);
    const ReportMemoryBound bound(name, packedSize);
    // The stated size is only believed up to what text packs into, and what
    // memory allows.
    const size_t hint = std::min({unpacked->SizeHint(), packedSize * 32, bound.ReserveRoom() / 2});
    ReserveFor(table, hint, hint);
    const std::unique_ptr<UnpackedReport> bounded = CheckedBeforeEachRead(
        *unpacked, [&](size_t unpackedBytes) { bound.Check(unpackedBytes, table.MemoryBytes()); });
    ReadBuffered(file, name, bounded.get(), RangeRead{table, count, true, true}, outcome);
  } catch (...) {
    table.Clear();
    throw;
  }
  ThrowIfFailed(outcome, table);
}

// Where the second half of the mapped report begins: just after the first
// LF at or past the middle.  0 when there is no such line.
size_t SplitPoint(const ReportSource& source) {
  const size_t size = source.size();
  if (size < kSplitFrom) return 0;
  const void* lf = std::memchr(source.data() + size / 2, '\n', size - size / 2);
  if (!lf) return 0;
  const size_t split = static_cast<size_t>(static_cast<const char*>(lf) - source.data()) + 1;
  return split < size ? split : 0;
}

// Waits for the other half's reader, showing the count meanwhile and at its end.
// Invariant: done is set under mutex, once, when the reader has finished.
struct HalfDone {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    changed.notify_all();
  }
  // An exception out of the count's display (a cancel) is passed on.
  void WaitShowing(const ReadCount& count) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!changed.wait_for(lock, kProgressEvery, [this] { return done; })) {
      lock.unlock();
      count.Report();
      lock.lock();
    }
    lock.unlock();
    count.Report();  // the whole count, once both halves are read
  }
};

// A plain report, mapped: two halves, cut where a line begins, are read at
// once, the first into `table`, the second into a table of its own that is
// then moved in after it (small files are read whole by this thread).  The
// rows point into the mapped bytes.  A failure empties the table and is
// thrown.
void ReadMappedReport(const std::shared_ptr<ReportSource>& source, TradeTable& table, ProgressSink* progress) {
  const size_t size = source->size();
  table.SetSource(source);
  ReadCount count;
  count.sink = progress;
  count.size = size;
  const size_t split = SplitPoint(*source);
  RangeOutcome first, second;
  TradeTable tail;
  tail.SetSource(source);
  HalfDone secondDone;
  std::thread worker;
  if (split != 0) {
    ReserveFor(table, size, split);
    try {
      worker = std::thread([&] {
        try {
          ReserveFor(tail, size - split, size - split);
          ReadMapped(*source, split, size, RangeRead{tail, count, false, false}, second);
        } catch (...) {
          second.failure = std::current_exception();
        }
        secondDone.Set();
      });
    } catch (const std::system_error&) {
      // No thread to be had: the whole file is read here.
    }
  }
  if (!worker.joinable()) {
    ReserveFor(table, size, size);
    ReadMapped(*source, 0, size, RangeRead{table, count, true, true}, first);
    ThrowIfFailed(first, table);
    return;
  }
  ReadMapped(*source, 0, split, RangeRead{table, count, true, true}, first);
  if (progress && !first.failure) {
    try {
      secondDone.WaitShowing(count);
    } catch (...) {
      worker.join();
      table.Clear();
      throw;
    }
  }
  worker.join();
  ThrowIfFailed(first, table);
  // A Ctrl-Z in the first half ends the report there.
  if (first.ctrlZ) return;
  ThrowIfFailed(second, table);
  try {
    table.Append(std::move(tail));
  } catch (...) {
    table.Clear();
    throw;
  }
}

// A plain report that cannot be mapped: read through a buffer, copied.
void ReadUnmapped(const ReportFile& file, const std::string& osName, TradeTable& table, ProgressSink* progress) {
  ReadCount count;
  count.sink = progress;
  count.size = file.size();
  ReserveFor(table, file.size(), file.size());
  RangeOutcome outcome;
  ReadBuffered(file, osName, nullptr, RangeRead{table, count, true, true}, outcome);
  ThrowIfFailed(outcome, table);
}

}  // namespace

bool ReportChanged(const TradeTable& table) {
  const std::shared_ptr<const ReportSource>& source = table.Source();
  return source && table.RowCount() > 0 && source->Changed();
}

std::string ReportChangedText(const TradeTable& table) {
  const std::string name = table.Source() ? table.Source()->osName() : std::string();
  return "Файл отчета " + name + " изменен после чтения. Прочтите отчет снова.";
}

void RequireReportUnchanged(const TradeTable& table) {
  if (ReportChanged(table)) throw std::runtime_error(ReportChangedText(table));
}

bool ReadTradeReport(std::string_view fieldText, TradeTable& table, ProgressSink* progress) {
  const std::string name = UnquoteFileName(fieldText);
  const std::string osName = OsFileName(name);
  ReportFile file;
  bool found = false;
  try {
    found = !name.empty() && file.Open(osName);
  } catch (...) {
    table.Clear();
    throw;
  }
  if (!found) {
    InfoMess("Файл " + Cp1251ToUtf8(name) + "  не найден.");
    return false;
  }
  table.Clear();
  file.AdviseSequential();
  const size_t size = file.size();
  if (const ReportPacking packing = DetectPacking(file.file(), osName); packing != ReportPacking::Plain) {
    ReadPacked(file, packing, osName, size, table, progress);
    return true;
  }
  std::shared_ptr<ReportSource> source;
  try {
    source = ReportSource::Map(std::move(file), osName);
  } catch (const std::runtime_error&) {
    // Some file systems map no file: the report is read into memory.
    ReadUnmapped(file, osName, table, progress);
    return true;
  }
  ReadMappedReport(source, table, progress);
  // Cut short or rewritten while it was read: what was read is not the
  // report (pages past a new end read as zeros).
  if (source->Changed()) {
    table.Clear();
    throw std::runtime_error(ReadErrorText(osName, kChangedWhileRead));
  }
  source->StartDigest();
  return true;
}

}  // namespace rts
