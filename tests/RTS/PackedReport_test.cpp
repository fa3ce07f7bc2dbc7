// Reports packed with gzip or in a zip archive: read exactly as the unpacked
// file, told by content rather than name; damage refused naming the file,
// with no rows left behind; the report chosen among a zip archive's files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "RTS/PackedReport.h"
#include "RTS/ReportFile.h"
#include "RTS/ReportReader.h"
#include "UtilPrgs/Progress.h"
#include "bench/ReportGen.h"
#include "tests/PackFiles.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

using testing::GzipMembers;
using testing::ScratchDir;
using testing::ZipEntries;

// A synthetic report of several MiB (more than the unpacking and reading
// blocks), ending with lines the reader cleans on its general road (a NUL,
// a CR inside a line) and a Ctrl-Z after which nothing counts.
std::string BigReport() {
  // open_memstream grows a buffer as the generator writes. data and size are valid only after
  // fclose, and the caller frees the buffer, hence the copy into r first.
  char* data = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  bench::WriteReport(f, 40000);
  std::fclose(f);
  std::string r(data, size);
  std::free(data);
  // The NUL goes in through std::string(1, '\0') because a string literal would end at it.
  r += "GAZP\t01\tB1\tC\t1000\tFI" + std::string(1, '\0') + "RM\t1\t2\t3\tSUR\t08/09/2004\t9\t05/09/2004\t12:00:00\tT0\tx\r\n";
  r += "GAZP\t01\tS1\tC\t1001\tFIRM\t1\t2\r\t3\tSUR\t08/09/2004\t10\t05/09/2004\t12:00:00\tT0\ty\n";
  r += "\x1aGAZP\t01\tS1\tC\t1002\tFIRM\t1\t2\t3\tSUR\t08/09/2004\t11\t05/09/2004\t12:00:00\tT0\tz\n";
  return r;
}

// Each row's cells are joined with '|', rows counted from 1, so two tables compare equal only cell
// by cell in the same order.
std::vector<std::string> Rows(const TradeTable& t) {
  std::vector<std::string> rows;
  for (size_t r = 1; r <= t.RowCount(); ++r) {
    std::string line;
    for (int c = 0; c < kTradeColumns; ++c) line.append(t.Cell(r, c)).push_back('|');
    rows.push_back(std::move(line));
  }
  return rows;
}

// Counts this process's open descriptors through /proc. Comparing the count before and after a
// batch of reads shows whether a reader left a file open; the iterator's own descriptor is in both
// counts.
size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class PackedReport : public ::testing::Test {
 protected:
  // The report, its plain file and the rows read from it are built once for the suite, and every
  // packed case is compared with plainRows_.
  static void SetUpTestSuite() {
    report_ = new std::string(BigReport());
    dir_ = new ScratchDir("rts_packed");
    dir_->Write("PLAIN.TXT", *report_);
    TradeTable t;
    ASSERT_TRUE(ReadTradeReport(dir_->File("PLAIN.TXT"), t));
    plainRows_ = new std::vector<std::string>(Rows(t));
    ASSERT_GT(plainRows_->size(), 40000u);
  }
  static void TearDownTestSuite() {
    delete plainRows_;
    delete dir_;
    delete report_;
  }
  static std::string* report_;
  static ScratchDir* dir_;
  static std::vector<std::string>* plainRows_;
};
std::string* PackedReport::report_;
ScratchDir* PackedReport::dir_;
std::vector<std::string>* PackedReport::plainRows_;

TEST_F(PackedReport, ReadsExactlyAsTheUnpackedFile) {
  const std::string& r = *report_;
  const size_t third = r.size() / 3;
  // Cut inside lines, so that members end in the middle of one.
  const std::vector<std::string> members = {r.substr(0, third + 17), r.substr(third + 17, third),
                                            r.substr(2 * third + 17)};
  struct Case {
    const char* name;
    std::function<bool(const std::filesystem::path&)> make;
  };
  // Covers names that match the content and names that don't (gzip-named.TXT, plain-named.gz),
  // several gzip members, zero padding after a member, and zips with one entry or with folders and
  // other files beside the report.
  const std::vector<Case> cases = {
      {"REPORT.TXT.gz", [&](auto p) { return GzipMembers(p, {r}); }},
      {"three-members.gz", [&](auto p) { return GzipMembers(p, members); }},
      {"padded.gz",
       [&](auto p) {
         if (!GzipMembers(p, {r})) return false;
         // The 1000 zero bytes after the member must be ignored for the read to succeed.
         testing::WriteBytes(p, testing::ReadBytes(p) + std::string(1000, '\0'));
         return true;
       }},
      {"gzip-named.TXT", [&](auto p) { return GzipMembers(p, {r}); }},
      {"one-file.zip", [&](auto p) { return ZipEntries(p, {{"data.bin", r}}); }},
      {"report-among-others.zip",
       [&](auto p) {
         // Only docs/REPORT.TXT ends in .txt, so it is chosen despite its folder and the other
         // entries.
         return ZipEntries(p, {{"docs/", ""}, {"readme.csv", "x"}, {"docs/REPORT.TXT", r}, {"sign.p7s", "y"}});
       }},
      {"plain-named.gz", [&](auto p) {
         testing::WriteBytes(p, r);
         return true;
       }}};
  // Taken after setup, so only descriptors left open by the reads below change the count.
  const size_t descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make(dir_->path() / c.name));
    TradeTable t;
    ASSERT_TRUE(ReadTradeReport(dir_->File(c.name), t));
    EXPECT_EQ(Rows(t), *plainRows_);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(PackedReport, DamageIsRefusedNamingTheFileAndLeavesNoRows) {
  const std::string& r = *report_;
  ASSERT_TRUE(GzipMembers(dir_->path() / "good.gz", {r}));
  ASSERT_TRUE(ZipEntries(dir_->path() / "good.zip", {{"REPORT.TXT", r}}));
  const std::string gz = dir_->Read("good.gz"), zip = dir_->Read("good.zip");
  // XOR with a nonzero mask always changes the byte; only the copy passed in is altered.
  auto flip = [](std::string s, size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x5A);
    return s;
  };
  // The zip file's data begins after its 30-byte local header and name.
  const size_t zipData = 30 + std::string("REPORT.TXT").size();
  struct Case {
    const char* name;
    std::string bytes;
    const char* says;
  };
  // The gzip trailer is CRC-32 then length, 4 bytes each, so size - 6 falls in the CRC and size -
  // 2 in the length. Offset 200 lies inside the compressed data, and the zip flip lands past the
  // local header in the member's data.
  const std::vector<Case> cases = {
      {"crc.gz", flip(gz, gz.size() - 6), "контрольная сумма"},
      {"length.gz", flip(gz, gz.size() - 2), "поврежден"},
      {"cut.gz", gz.substr(0, gz.size() / 2), "обрывается"},
      {"cut-trailer.gz", gz.substr(0, gz.size() - 3), "обрывается"},
      {"garbage-after.gz", gz + "trailing text", "посторонние байты"},
      {"bad-block.gz", flip(gz, 200), "поврежден"},
      {"crc.zip", flip(zip, zipData + zip.size() / 3), "поврежден"},
      {"cut.zip", zip.substr(0, zip.size() / 2), "поврежден"},
      // The member whole, its directory cut off or followed by bytes.
      {"no-directory.zip", zip.substr(0, zip.rfind(std::string("PK\x01\x02", 4))), "нет конца архива"},
      {"cut-directory.zip", zip.substr(0, zip.size() - 30), "нет конца архива"},
      {"garbage-after.zip", zip + "trailing text", "нет конца архива"},
  };
  const size_t descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_->Write(c.name, c.bytes);
    TradeTable t;
    // The table is first filled from the plain file, so a zero row count after the failed read
    // shows that old rows are cleared.
    ASSERT_TRUE(ReadTradeReport(dir_->File("PLAIN.TXT"), t));  // rows from before
    try {
      ReadTradeReport(dir_->File(c.name), t);
      ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      // The message must hold the full file name as well as the expected phrase.
      EXPECT_NE(what.find(dir_->File(c.name)), std::string::npos) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
    EXPECT_EQ(t.RowCount(), 0u);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// One line of several MiB, longer than every block on the way, packed
// both ways: read as the plain file reads it (the reading time is measured
// by bench, not here).
TEST_F(PackedReport, ALineLongerThanEveryBlockReadsAsThePlainFile) {
  std::string line = "GAZP\t01\tB1\tC\t1000\tFIRM\t1\t2\t3\tSUR\t08/09/2004\t9\t05/09/2004\t12:00:00\tT0\t";
  // 9 << 20 is 9 MiB of 'x', past every unpacking and reading block.
  line.append(size_t{9} << 20, 'x');
  const std::string report = "header\n" + line + "\n" + line.substr(0, 200) + "\n";
  dir_->Write("LONG.TXT", report);
  ASSERT_TRUE(GzipMembers(dir_->path() / "long.gz", {report}));
  ASSERT_TRUE(ZipEntries(dir_->path() / "long.zip", {{"LONG.TXT", report}}));
  TradeTable plain;
  ASSERT_TRUE(ReadTradeReport(dir_->File("LONG.TXT"), plain));
  // The header line yields no row; the full line and its 200-character cut yield one each.
  ASSERT_EQ(plain.RowCount(), 2u);
  for (const char* name : {"long.gz", "long.zip"}) {
    SCOPED_TRACE(name);
    TradeTable t;
    ASSERT_TRUE(ReadTradeReport(dir_->File(name), t));
    EXPECT_EQ(Rows(t), Rows(plain));
  }
}

// What the trades of a report may hold: a table far past memory is
// stopped with a message naming the report and the sizes; one far within
// it goes on.
TEST(ReportMemoryBound, StopsATablePastMemoryNamingTheSizes) {
  // The bound is built from the report's name and its file size, 35 MiB here.
  const ReportMemoryBound bound("/data/day.gz", size_t{35} << 20);
  EXPECT_NO_THROW(bound.Check(size_t{64} << 20, size_t{80} << 20));
  EXPECT_GT(bound.ReserveRoom(), size_t{1} << 20);
  try {
    // The first figure is what is already unpacked: 1 << 40 bytes is 1048576 MiB, the number the
    // message must show.
    bound.Check(size_t{1} << 40, size_t{1} << 50);
    ADD_FAILURE() << "a petabyte of trades goes on";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Отчет /data/day.gz не помещается в памяти: из 35 МБ файла распаковано уже 1048576 МБ"),
              std::string::npos)
        << what;
  }
}

TEST(ZipMember, TheOneFileOrTheOneTxtAmongSeveral) {
  // A lone file is chosen whatever its extension; among several, the single .txt is chosen,
  // matched without regard to case (".TXT").
  EXPECT_EQ(ChooseZipMember({"report.csv"}, "A.zip"), 0u);
  EXPECT_EQ(ChooseZipMember({"a.csv", "dir/day.TXT", "b.pdf"}, "A.zip"), 1u);
  struct Refused {
    std::vector<std::string> files;
    std::vector<std::string> named;
  };
  // Refused cases: an empty archive, several .txt files matched case-blind ("B.Txt"), and no .txt
  // at all; each message must name the archive and the files.
  const std::vector<Refused> refused = {
      {{}, {"A.zip", "нет файлов"}},
      {{"a.txt", "x.csv", "B.Txt"}, {"A.zip", "a.txt", "B.Txt", "несколько файлов .txt"}},
      {{"a.csv", "b.pdf"}, {"A.zip", "a.csv", "b.pdf", "ни один"}},
  };
  for (const Refused& c : refused) {
    try {
      ChooseZipMember(c.files, "A.zip");
      ADD_FAILURE() << c.files.size() << " files: chosen";
    } catch (const std::runtime_error& e) {
      for (const std::string& n : c.named) EXPECT_NE(std::string(e.what()).find(n), std::string::npos) << e.what();
    }
  }
}

TEST_F(PackedReport, ZipWithSeveralReportsNamesThemThroughTheReader) {
  ASSERT_TRUE(ZipEntries(dir_->path() / "two.zip", {{"MON.TXT", *report_}, {"TUE.TXT", *report_}}));
  TradeTable t;
  try {
    ReadTradeReport(dir_->File("two.zip"), t);
    ADD_FAILURE() << "a report was chosen";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    // The reader passes the refusal on, listing the candidates joined by ", ".
    EXPECT_NE(what.find("MON.TXT, TUE.TXT"), std::string::npos) << what;
  }
}

// Records the last position and total. When cancelAt_ is not negative, it throws on call cancelAt_
// + 1: with 1 the first update passes and the second cancels, and with -1 it never cancels.
class CancellingProgress : public ProgressSink {
 public:
  explicit CancellingProgress(int cancelAt) : cancelAt_(cancelAt) {}
  void Start(const std::string&, const std::vector<std::string>&) override {}
  void UpdateStep(int, int position, int total) override {
    last = position;
    this->total = total;
    if (cancelAt_ >= 0 && ++calls > cancelAt_) throw EProgressTerminate("Прервано", "", position);
  }
  void Finish() override {}
  int cancelAt_, calls = 0, last = -1, total = -1;
};

TEST_F(PackedReport, ProgressFollowsThePackedFileAndACancelLeavesNoRows) {
  ASSERT_TRUE(GzipMembers(dir_->path() / "p.gz", {*report_}));
  // Progress counts KiB of the packed file, not of the unpacked report; the total and the final
  // position must both equal this.
  const int kib = static_cast<int>(std::filesystem::file_size(dir_->path() / "p.gz") / 1024);
  {
    TradeTable t;
    CancellingProgress all(-1);
    ASSERT_TRUE(ReadTradeReport(dir_->File("p.gz"), t, &all));
    EXPECT_EQ(all.total, kib);
    EXPECT_EQ(all.last, kib);
  }
  TradeTable t;
  CancellingProgress cancel(1);
  EXPECT_THROW(ReadTradeReport(dir_->File("p.gz"), t, &cancel), EProgressTerminate);
  EXPECT_EQ(t.RowCount(), 0u);
}

}  // namespace
}  // namespace rts
