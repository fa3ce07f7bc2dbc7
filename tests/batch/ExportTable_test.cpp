// rtsbatch export against the output table itself: names of any bytes, and
// failures of the file or the system met while the table is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "MakeDBF/MakeDBF.h"
#include "RTS/OutputTable.h"
#include "tests/ScratchDir.h"
#include "tests/batch/RunRtsbatch.h"

namespace {

using rts::testing::ReadBytes;
using rts::testing::ScratchDir;

using rts::testing::Outcome;
const auto& Sh = rts::testing::ShellQuote;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

uint32_t HeaderCount(const std::string& b) {
  return b.size() < 8 ? 0
                      : static_cast<uint8_t>(b[4]) | static_cast<uint8_t>(b[5]) << 8 |
                            static_cast<uint8_t>(b[6]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[7])) << 24;
}

class ExportTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(rts::testing::RtsbatchPath())) << "build the rtsbatch target first";
    dir_.Write("RTS.INI", "[TRTSForm]\n");
    WriteReport("REPORT.TXT", 3);
  }

  // A report of `trades` trades of clients 1000 and up on 05.09.2004.
  void WriteReport(const std::string& name, int trades) {
    std::string text = "header\r\n";
    for (int i = 0; i < trades; ++i)
      text += "GAZP\t01\tB1\tC\t" + std::to_string(1000 + i % 5000) + "\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t" +
              std::to_string(700000 + i) + "\t05/09/2004\t12:00:00\tT0\tok\r\n";
    dir_.Write(name, text);
  }

  // rtsbatch in the scratch folder with `args`; `prefix` runs first in the
  // same shell (limits, traps).
  Outcome Exec(const std::string& args, const std::string& prefix = "") {
    return rts::testing::RunRtsbatchLine(dir_.path(), "--settings RTS.INI " + args, prefix);
  }

  Outcome Export(const std::string& out, const std::string& mode, const std::string& report = "REPORT.TXT",
                 const std::string& prefix = "") {
    return Exec("export " + report + " --out " + Sh(out) + " --date=05.09.2004 --min=1000 --max=999999 " +
                    "--broker=B --mode=" + mode + " --yes",
                prefix);
  }

  // The records python3-dbfread reads from `path`.
  int DbfreadCount(const std::string& path) {
    int code = -1;
    const std::string out = rts::testing::ShellOutput(
        std::string(RTS_PYTHON) + " -c " + Sh("import sys, dbfread; print(len(list(dbfread.DBF(sys.argv[1]))))") +
            " " + Sh(path),
        &code);
    EXPECT_EQ(code, 0) << out;
    return out.empty() ? -1 : std::atoi(out.c_str());
  }

  // A valid output table of `records` records: the header counts them,
  // each begins with its flag ' ', 0x1A right after them, and (unless
  // `quick`) the settlement side reads them all.
  void ExpectValidTable(const std::string& path, uint32_t records, bool quick = false) {
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(HeaderCount(bytes), records) << path;
    ASSERT_EQ(bytes.size(), 417u + 171u * records + 1) << path;
    EXPECT_EQ(bytes.back(), '\x1A') << path;
    for (uint32_t i = 0; i < records; ++i) ASSERT_EQ(bytes[417 + 171 * i], ' ') << path << " record " << i;
    if (!quick) {
      EXPECT_EQ(DbfreadCount(path), static_cast<int>(records)) << path;
    }
  }

  // The transaction number (SDEL) of every record counted, in file order.
  static std::vector<int> Transactions(const std::string& bytes) {
    std::vector<int> ids;
    for (uint32_t i = 0; i < HeaderCount(bytes); ++i) ids.push_back(std::atoi(bytes.substr(417 + 171 * i + 121, 11).c_str()));
    return ids;
  }

  ScratchDir dir_{"rts_export_table"};
};

TEST_F(ExportTable, NamesOfAnyBytesInBothModes) {
  std::filesystem::create_directories(dir_ / "day files");
  for (const char* name : {"05032003.dbf", "out.2024.dbf", "day-1.dbf", "my out.dbf", "day-1 out.dbf",
                           "выход.dbf", "a\"b.dbf"}) {
    const std::string out = dir_.File("day files/") + name;
    struct Step {
      const char* mode;
      const char* count;
    };
    for (const Step& s : {Step{"new", "3\n"}, Step{"new", "3\n"}, Step{"append", "6\n"}}) {
      const Outcome r = Export(out, s.mode);
      EXPECT_EQ(r.code, 0) << name << " " << s.mode << ": " << r.err;
      EXPECT_EQ(r.out, s.count) << name << " " << s.mode;
      EXPECT_EQ(Count(r.err, "Ошибка"), 0u) << name << ": " << r.err;
    }
    ExpectValidTable(out, 6);
  }
}

// A write that fails (the shell's file size limit: a genuine EFBIG) ends
// the export at once with one message and exit 1; the table is valid with
// the records written before.
TEST_F(ExportTable, WriteFailureIsOneMessageAndAValidTable) {
  WriteReport("BIG.TXT", 30000);
  const Outcome r = Export(dir_.File("OUT.DBF"), "new", "BIG.TXT", "trap '' XFSZ; ulimit -f 2048");  // 2 MiB
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(Count(r.err, "Ошибка записи в выходной файл"), 1u) << r.err;
  EXPECT_EQ(Count(r.err, "File too large"), 1u) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string bytes = dir_.Read("OUT.DBF");
  const uint32_t count = HeaderCount(bytes);
  EXPECT_GT(count, 0u);
  EXPECT_LE(bytes.size(), 2048u * 1024);
  ExpectValidTable(dir_.File("OUT.DBF"), count);
}

// The file named is the table, whatever its name: NAME.DBF beside it (the
// file the statements' NAME would find in the folder) stays byte for byte
// while the named file is created, emptied and appended to.
TEST_F(ExportTable, TheFileNamedIsTheTableAndNoOther) {
  struct Case {
    const char* name;
    const char* neighbour;
  };
  for (const Case& c : {Case{"OUT.txt", "OUT.DBF"}, Case{"OUT", "out.dbf"}, Case{"day.dbf.bak", "day.dbf.DBF"},
                        Case{"day 1.txt", "day 1.DBF"}, Case{"выход.txt", "ВЫХОД.DBF"}}) {
    const std::filesystem::path folder = dir_ / c.name;
    std::filesystem::create_directory(folder.string() + ".d");
    const std::string out = folder.string() + ".d/" + c.name, neighbour = folder.string() + ".d/" + c.neighbour;
    ASSERT_EQ(Export(neighbour, "new").code, 0) << c.name;
    const std::string kept = ReadBytes(neighbour);
    struct Step {
      const char* mode;
      const char* count;
    };
    for (const Step& s : {Step{"new", "3\n"}, Step{"new", "3\n"}, Step{"append", "6\n"}}) {
      const Outcome r = Export(out, s.mode);
      EXPECT_EQ(r.code, 0) << c.name << " " << s.mode << ": " << r.err;
      EXPECT_EQ(r.out, s.count) << c.name << " " << s.mode;
      EXPECT_EQ(ReadBytes(neighbour), kept) << c.name << " " << s.mode;
    }
    ExpectValidTable(out, 6);
    ExpectValidTable(neighbour, 3);
  }
}

// --out naming what cannot be a table (a folder, a device, a pipe): one
// message naming it, exit 1, nothing asked, nothing touched, and no wait
// for a writer of the pipe.
TEST_F(ExportTable, WhatCannotBeATableIsRefusedUntouched) {
  std::filesystem::create_directory(dir_ / "OUT.DBF");
  ASSERT_EQ(::mkfifo(dir_.File("PIPE.DBF").c_str(), 0644), 0);
  struct Case {
    std::string path, what;
  };
  for (const Case& c : {Case{dir_.File("OUT.DBF"), "это папка"}, Case{"/dev/full", "это устройство"},
                        Case{dir_.File("PIPE.DBF"), "это канал (FIFO)"}}) {
    for (const char* mode : {"append", "new"}) {
      const Outcome r = Export(c.path, mode);
      EXPECT_EQ(r.code, 1) << mode << ": " << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Count(r.err, "Выходной файл " + c.path + " не может быть таблицей: " + c.what), 1u) << r.err;
      EXPECT_EQ(Count(r.err, "?"), 0u) << r.err;  // no question
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "OUT.DBF"));
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / "PIPE.DBF"));
}

// A day whose 19-digit client codes the table refuses (712 of 2848): one
// heading on standard error, the count and one line per refused record,
// exit status 1; every other record written, in order.
TEST_F(ExportTable, RefusedRecordsAreToldOnceWithTheirCount) {
  std::string text = "header\r\n";
  std::vector<int> written;
  for (int i = 0; i < 2848; ++i) {
    const bool refused = i % 4 == 1;
    const std::string client = refused ? std::to_string(1000000000000000000LL + i) : std::to_string(1000 + i);
    text += "GAZP\t01\tB1\tC\t" + client + "\tFIRM\t10.5\t3\t10.25\tSUR\t08/09/2004\t" + std::to_string(700000 + i) +
            "\t05/09/2004\t12:00:00\tT0\tok\r\n";
    if (!refused) written.push_back(700000 + i);
  }
  dir_.Write("DAY.TXT", text);
  const Outcome r = Exec("export DAY.TXT --out OUT.DBF --date=05.09.2004 --min=1000 --broker=B --mode=new --yes");
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(Count(r.err, "Ошибка записи в выходной файл"), 1u);
  EXPECT_EQ(Count(r.err, "\n    Не записано записей: 712 из 2848\n"), 1u) << r.err.substr(0, 400);
  EXPECT_EQ(Count(r.err, "\n    Счет 1000000000000000001, ЦБ GAZP01, транзакция 700001: "), 1u);
  EXPECT_EQ(Count(r.err, "\n    Счет 1"), 712u);
  EXPECT_EQ(Count(r.err, "CLIENTID (C 16)"), 712u);
  EXPECT_EQ(r.out, "2136\n");
  EXPECT_EQ(Transactions(dir_.Read("OUT.DBF")), written);
  ExpectValidTable(dir_.File("OUT.DBF"), 2136);
}

// A table with a field the engine cannot write (a memo after the twelve
// fields): exit 1 with one message naming the field, in either mode, and
// the file byte for byte as it was.
TEST_F(ExportTable, TableWithAFieldTheEngineCannotWriteStaysAsItWas) {
  rts::TDBF memo;
  for (const rts::TableField& f : rts::OutputTableFields) memo.AddField(f.name, f.type, f.width, f.decimals);
  memo.AddField("NOTES", 'C', 10, 0);
  memo.FileName = dir_.File("OUT.DBF");
  ASSERT_TRUE(memo.CreateTable());
  std::string bytes = dir_.Read("OUT.DBF");
  bytes[32 + 12 * 32 + 11] = 'M';
  bytes[4] = 1;
  bytes += " 1001" + std::string(170 - 4, ' ') + "         7\x1A";
  dir_.Write("OUT.DBF", bytes);
  for (const char* mode : {"new", "append"}) {
    const Outcome r = Export(dir_.File("OUT.DBF"), mode);
    EXPECT_EQ(r.code, 1) << mode << ": " << r.err;
    EXPECT_EQ(Count(r.err, "Ошибка"), 1u) << mode << ": " << r.err;
    EXPECT_EQ(Count(r.err, "NOTES (тип M)"), 1u) << mode << ": " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir_.Read("OUT.DBF"), bytes) << mode;
  }
}

// Two exports into one table at once never interleave: each writes its
// records whole, one after the other, or the second one stops with the
// engine's message before it changes anything.
TEST_F(ExportTable, TwoExportsAtOnceNeverInterleave) {
  const int trades = 60000;
  WriteReport("BIG.TXT", trades);
  const std::string out = dir_.File("OUT.DBF");
  auto both = [&](const std::string& mode) -> int {
    const std::vector<std::string> argv =
        rts::testing::RtsbatchArgv({"--settings", "RTS.INI", "export", "BIG.TXT", "--out", "OUT.DBF",
                                    "--date=05.09.2004", "--min=1000", "--max=999999", "--broker=B", "--yes",
                                    "--mode=" + mode});
    rts::testing::RunOptions options;
    options.limit = std::chrono::seconds(600);
    rts::testing::Child first(dir_.path(), argv, options, "1"), second(dir_.path(), argv, options, "2");
    int done = 0;
    for (const Outcome& r : {first.Finish(), second.Finish()}) {
      const std::string& err = r.err;
      if (r.code == 0) {
        ++done;
        EXPECT_EQ(Count(err, "Ошибка"), 0u) << err;
      } else if (r.out.empty() && Count(err, "Ошибка") == 0) {
        // Its export done, the record count read afterwards met the other
        // export emptying the table: a reader is never held up by a writer.
        ++done;
        EXPECT_EQ(Count(err, "файл укоротили во время чтения"), 1u) << err;
      } else {
        // Held by the other export; or, both finding no table, created by it.
        EXPECT_EQ(r.code, 1) << err;
        EXPECT_EQ(Count(err, "Ошибка"), 1u) << err;
        EXPECT_EQ(Count(err, "таблица занята другой программой") + Count(err, "не создан: File exists"), 1u) << err;
      }
    }
    return done;
  };
  auto expectRuns = [&](int runs) {
    const std::vector<int> ids = Transactions(ReadBytes(out));
    ASSERT_EQ(ids.size(), static_cast<size_t>(runs * trades));
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], 700000 + static_cast<int>(i % trades)) << i;
    ExpectValidTable(out, static_cast<uint32_t>(runs * trades), true);
  };
  const int created = both("new");  // the table is new: one creates it
  EXPECT_GE(created, 1);
  expectRuns(1);
  EXPECT_GE(both("new"), 1);
  expectRuns(1);
  std::filesystem::remove(out);
  Export(out, "new", "REPORT.TXT");  // three records
  const int appended = both("append");
  EXPECT_GE(appended, 1);
  const std::vector<int> ids = Transactions(ReadBytes(out));
  ASSERT_EQ(ids.size(), 3u + static_cast<size_t>(appended * trades));
  for (size_t i = 3; i < ids.size(); ++i) ASSERT_EQ(ids[i], 700000 + static_cast<int>((i - 3) % trades)) << i;
  ExpectValidTable(out, static_cast<uint32_t>(ids.size()));
}

// An export killed (SIGKILL) at any moment leaves a valid table: the header
// counts whole records, the settlement side reads them, and the next writer
// cuts off what a killed block left beyond the count.
TEST_F(ExportTable, KilledExportLeavesAValidTable) {
  WriteReport("BIG.TXT", 200000);
  const std::string out = dir_.File("OUT.DBF");
  ASSERT_EQ(Export(out, "new").code, 0);  // three records
  uint32_t before = 3;
  int killedWhileWriting = 0;
  // Six kills at fixed moments, and a last one as soon as the file has
  // grown: on a slow build or a loaded machine the fixed moments may all
  // fall before the first record is written.
  for (int delayMs : {150, 300, 450, 600, 750, 900, -1}) {
    struct stat st {};
    const off_t sizeBefore = ::stat(out.c_str(), &st) == 0 ? st.st_size : 0;
    rts::testing::Child child(dir_.path(),
                              rts::testing::RtsbatchArgv({"--settings", "RTS.INI", "export", "BIG.TXT", "--out",
                                                          "OUT.DBF", "--date=05.09.2004", "--min=1000",
                                                          "--max=999999", "--broker=B", "--mode=append", "--yes"}),
                              {}, "killed");
    if (delayMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    } else {
      for (int waited = 0; waited < 60000; ++waited) {
        if (::stat(out.c_str(), &st) == 0 && st.st_size > sizeBefore) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    child.Signal(SIGKILL);
    child.Finish();
    const std::string bytes = dir_.Read("OUT.DBF");
    const uint32_t count = HeaderCount(bytes);
    ASSERT_GE(count, before) << delayMs;
    ASSERT_GE(bytes.size(), 417u + 171u * count) << delayMs;
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(bytes[417 + 171 * i], ' ') << delayMs << " record " << i;
    // 0x1A follows whole records: the counted ones, or (killed between a
    // block and its count) whole records beyond them.
    const size_t mark = bytes.find('\x1A', 417 + 171 * count);
    ASSERT_NE(mark, std::string::npos) << delayMs;
    ASSERT_EQ((mark - 417) % 171, 0u) << delayMs;
    for (size_t at = 417 + 171 * count; at < mark; at += 171) ASSERT_EQ(bytes[at], ' ') << delayMs;
    // Records were written before the kill: counted, or whole beyond the count.
    killedWhileWriting += mark > 417 + 171 * before ? 1 : 0;
    if (delayMs == 450) {
      EXPECT_EQ(DbfreadCount(out), static_cast<int>((mark - 417) / 171));
    }
    // The next writer: whole records, the mark right after them.
    const Outcome r = Export(out, "append");
    ASSERT_EQ(r.code, 0) << r.err;
    before = count + 3;
    ExpectValidTable(out, before, true);
  }
  EXPECT_GE(killedWhileWriting, 1) << "no kill landed while records were written";
}

}  // namespace
