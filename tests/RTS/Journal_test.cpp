// The journal of runs: one whole line per export or turnover run, never two
// lines mixed when programs write at once, the table's SHA-256 as an
// independent tool computes it, the outcome of each way a run ends, and a
// journal that cannot be written costing one note, never the run.
#include "RTS/Journal.h"
#include "RTS/JournalReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RTS/ReplaceList.h"
#include "UtilMess/ShowMessDlg.h"
#include "UtilPrgs/Progress.h"
#include "Utils/Convert.h"
#include "tests/ChildProcess.h"
#include "tests/ScratchDir.h"

namespace rts {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// XDG_STATE_HOME pointed at a scratch folder for one test.
class JournalTest : public ::testing::Test {
 protected:
  // Saves the caller's XDG_STATE_HOME so TearDown can put it back, then points it under the
  // scratch folder so each test starts with no journal of its own.
  void SetUp() override {
    old_ = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    ::setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
  }
  void TearDown() override { ::setenv("XDG_STATE_HOME", old_.c_str(), 1); }

  // Parses every whole line of the journal as JSON, so a line that is not JSON makes Json::parse
  // throw and fails the test; ordered_json keeps the keys in file order, which the key-order check
  // relies on.
  std::vector<Json> Lines() {
    std::vector<Json> out;
    for (const std::string& l : Split(testing::ReadBytes(JournalPath()))) out.push_back(Json::parse(l));
    return out;
  }
  // Returns only lines closed by '\n' and flags any text after the last one: "a\nb\n" gives
  // {"a","b"} with at == 4 == size, while "a\nb" gives {"a"} and at == 2, not 3.
  static std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) lines.push_back(text.substr(at, lf - at));
    EXPECT_EQ(at, text.size()) << "the journal ends inside a line";
    return lines;
  }

  // A table of a trade per client (1001..1003) on 05.03.2003.
  static TradeTable Trades(std::vector<const char*> clients = {"1001", "1002", "1003"}) {
    TradeTable t;
    for (const char* client : clients) {
      // Value-initialised, so every column not set below is an empty view; Transaction reuses the
      // client so each row differs.
      std::array<std::string_view, kTradeColumns> cells{};
      cells[Client] = client;
      cells[Operation] = "P1";
      cells[Transaction] = client;
      cells[Quantity] = "10";
      cells[Amount] = "12.5";
      cells[SecurityCode] = "SEC01";
      cells[Currency] = "SUR";
      cells[TradeDate] = "05/03/2003";
      t.AddRow(cells);
    }
    return t;
  }
  // FromStart makes a new table, which the journal records as mode "new".
  ExportInputs Inputs() const {
    ExportInputs in;
    in.outFileName = dir_.File("OUT.DBF");
    in.tradeDate = "05.03.2003";
    in.brokerAcc = "BR";
    in.writeMode = WriteMode::FromStart;
    return in;
  }
  // The first two arguments are what the journal shows as date and min_account.
  RunOrigin Origin() const { return {"rts", dir_.File("REPORT.TXT"), {"05.03.2003", "1000", "2000"}, "ab"}; }

  testing::ScratchDir dir_{"rts_journal"};
  std::string old_;
};

using testing::Sha256sum;

TEST_F(JournalTest, ExportLineNamesTheTableWithTheShaOfItsBytes) {
  dir_.Write("REPORT.TXT", "any report bytes");
  const TradeTable t = Trades();
  MarkedList marked;
  for (size_t r = 1; r <= 3; ++r) marked.Add(r);
  // The scripted answer 1 accepts the create-file question that {0} declines in the outcomes test.
  ScriptedPresenter yes({1});
  NullProgress progress;
  const ExportResult result = JournaledExport(Origin(), t, marked, Inputs(), progress);
  ASSERT_TRUE(result.completed);

  const std::vector<Json> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  const Json& j = lines[0];
  std::vector<std::string> keys;
  // Collects the keys in the order the line holds them, so a missing, extra or moved key fails the
  // comparison.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, JournalKeys());  // every key, in the documented order
  EXPECT_EQ(j["table"], dir_.File("OUT.DBF"));
  EXPECT_EQ(j["table_size"], fs::file_size(dir_ / "OUT.DBF"));
  EXPECT_EQ(j["table_sha256"], Sha256sum(dir_ / "OUT.DBF"));
  EXPECT_EQ(j["report_sha256"], Sha256sum(dir_ / "REPORT.TXT"));
  // "any report bytes" is 3+1+6+1+5 = 16 bytes.
  EXPECT_EQ(j["report_size"], 16);
  EXPECT_EQ(j["written"], 3);
  EXPECT_EQ(j["refused"], 0);
  EXPECT_EQ(j["mode"], "new");
  EXPECT_EQ(j["date"], "05.03.2003");
  EXPECT_EQ(j["min_account"], "1000");
  EXPECT_EQ(j["outcome"], "done");
  EXPECT_TRUE(j["message"].is_null());
  EXPECT_EQ(j["program"], "rts");
  EXPECT_EQ(j["action"], "export");
  EXPECT_TRUE(j["source"].is_null());
  // ISO 8601 with the zone.
  const std::string time = j["time"];
  // "2024-06-01T10:00:00+03:00" is 25 characters, with 'T' at 10, the zone sign at 19 and the
  // zone's ':' at 22.
  ASSERT_EQ(time.size(), 25u) << time;
  EXPECT_TRUE(time[10] == 'T' && (time[19] == '+' || time[19] == '-') && time[22] == ':') << time;
}

// Throws on the first step, after the file was created, so the cancelled line still carries the
// table's SHA-256.
class CancelAtOnce : public NullProgress {
 public:
  void UpdateStep(int, int position, int) override { throw EProgressTerminate("Операция прервана", "", position); }
};

TEST_F(JournalTest, EachWayARunEndsHasItsOutcome) {
  const TradeTable t = Trades();
  MarkedList marked;
  marked.Add(2);
  NullProgress progress;
  {  // no marks: the error message
    // No answers are scripted, since the run stops before any question.
    ScriptedPresenter p;
    JournaledExport(Origin(), t, MarkedList(), Inputs(), progress);
  }
  {  // "Нет" to "Создать файл ... ?"
    ScriptedPresenter p({0});
    JournaledExport(Origin(), t, marked, Inputs(), progress);
  }
  {  // the operator's cancel: journaled, then passed on
    ScriptedPresenter p({1});
    CancelAtOnce cancel;
    EXPECT_THROW(JournaledExport(Origin(), t, marked, Inputs(), cancel), EProgressTerminate);
  }
  // The three lines appear in the order the runs ended.
  const std::vector<Json> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["outcome"], "failed");
  EXPECT_EQ(lines[0]["message"], "Нет отмеченных сделок!");
  EXPECT_EQ(lines[1]["outcome"], "cancelled");
  EXPECT_NE(lines[1]["message"].get<std::string>().find("Создать файл"), std::string::npos);
  EXPECT_TRUE(lines[1]["table_sha256"].is_null());  // nothing was made
  EXPECT_EQ(lines[2]["outcome"], "cancelled");
  EXPECT_EQ(lines[2]["message"], "Операция прервана");
  EXPECT_EQ(lines[2]["table_sha256"], Sha256sum(dir_ / "OUT.DBF"));
}

TEST_F(JournalTest, RecordsTheTableRefusedAreCounted) {
  const TradeTable t = Trades({"1001", "12345678901234567", "1003"});  // CLIENTID holds 16
  MarkedList marked;
  for (size_t r = 1; r <= 3; ++r) marked.Add(r);
  ScriptedPresenter p({1});
  NullProgress progress;
  ASSERT_TRUE(JournaledExport(Origin(), t, marked, Inputs(), progress).completed);
  const Json j = Lines().at(0);
  EXPECT_EQ(j["outcome"], "refused");  // an outcome of its own, not "done"
  EXPECT_EQ(j["message"], "Не записано записей: 1 из 3");
  // Two of three were written because one client is too long for its column.
  EXPECT_EQ(j["written"], 2);
  EXPECT_EQ(j["refused"], 1);
}

// Stops at the second step, so the journal reports two records written.
class InterruptAt : public NullProgress {
 public:
  void UpdateStep(int, int position, int) override {
    if (position == 2) throw EProgressInterrupted("прервано", "", position);
  }
};

TEST_F(JournalTest, FailuresBeforeAnyWriteAndInterruptsHaveTheirLine) {
  const TradeTable t = Trades();
  MarkedList marked;
  for (size_t r = 1; r <= 3; ++r) marked.Add(r);
  NullProgress progress;
  {  // a trade date that is no date: nothing is made
    ScriptedPresenter p({1});
    ExportInputs in = Inputs();
    // 31 February is no date, so the run fails before any table is made and the line has no table
    // fields.
    in.tradeDate = "31.02.2003";
    EXPECT_THROW(JournaledExport(Origin(), t, marked, in, progress), EConvertError);
  }
  {  // interrupted after two records of three
    ScriptedPresenter p({1});
    InterruptAt interrupt;
    EXPECT_THROW(JournaledExport(Origin(), t, marked, Inputs(), interrupt), ExportCancelled);
  }
  // A run that failed before the export (the report not read).
  JournalFailedExport(Origin(), Inputs(), "отчет не прочитан");
  const std::vector<Json> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["outcome"], "failed");
  EXPECT_EQ(lines[0]["message"], "'31.02.2003' не является датой");
  EXPECT_TRUE(lines[0]["written"].is_null());  // no table
  EXPECT_EQ(lines[1]["outcome"], "interrupted");
  EXPECT_EQ(lines[1]["written"], 2);
  EXPECT_EQ(lines[1]["refused"], 0);
  EXPECT_EQ(lines[2]["outcome"], "failed");
  EXPECT_EQ(lines[2]["message"], "отчет не прочитан");
  EXPECT_EQ(lines[2]["action"], "export");
  // The failed line describes the OUT.DBF already on disk, which the interrupted run left with two
  // records.
  EXPECT_EQ(lines[2]["written"], 2);  // what the table holds
}

TEST_F(JournalTest, AFifoAsTheJournalIsRefusedWithoutWaiting) {
  fs::create_directories(fs::path(JournalPath()).parent_path());
  // A FIFO at the journal path; opening it to write or read would block until the other end opens,
  // unless the code refuses it.
  ASSERT_EQ(::mkfifo(JournalPath().c_str(), 0600), 0);
  // A child, so that a writer or reader that waits for the other end is
  // killed instead of holding the test.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);
    std::string failure;
    const bool written = AppendJournalLine(JournalPath(), "{}\n", &failure);
    bool readRefused = false;
    try {
      ReadJournal(JournalPath(), std::nullopt);
    } catch (const std::runtime_error&) {
      readRefused = true;
    }
    ::_exit(!written && failure.find(JournalPath()) != std::string::npos && readRefused ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Ignores what would be shown, so the turnover runs without a screen.
class FixedDisplay : public TurnoverDisplay {
 public:
  void Show(TurnoverMode, const std::string&) override {}
};

TEST_F(JournalTest, TurnoverLineNamesItsSourceAndResult) {
  const TradeTable t = Trades();
  MarkedList marked;
  for (size_t r = 1; r <= 3; ++r) marked.Add(r);
  NullProgress progress;
  {
    ScriptedPresenter yes({1});
    // Makes OUT.DBF through the unjournaled export, so only the turnover run below may add a line.
    ASSERT_TRUE(ExportMarkedTrades(t, marked, Inputs(), progress).completed);
  }
  TurnoverInputs in;
  in.outFileName = dir_.File("OUT.DBF");
  in.mode = TurnoverMode::BySecurity;
  in.workDir = dir_.path().string();
  FixedDisplay display;
  ScriptedPresenter quiet;
  ASSERT_TRUE(JournaledTurnover({"rtsbatch", "", {}, ""}, in, display).shown);
  in.mode = TurnoverMode::None;  // no mode: no run, no line
  JournaledTurnover({"rtsbatch", "", {}, ""}, in, display);
  const std::vector<Json> lines = Lines();
  // One line in all, since neither the plain export nor the mode-less turnover writes one.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["action"], "turnover");
  EXPECT_EQ(lines[0]["mode"], "security");
  EXPECT_EQ(lines[0]["source_sha256"], Sha256sum(dir_ / "OUT.DBF"));
  EXPECT_EQ(lines[0]["table"], dir_.File("ShOb.DBF"));
  EXPECT_EQ(lines[0]["table_sha256"], Sha256sum(dir_ / "ShOb.DBF"));
  // All three trades share SEC01.
  EXPECT_EQ(lines[0]["written"], 1);  // the records ShOb.DBF holds
  EXPECT_TRUE(lines[0]["date"].is_null());
}

TEST_F(JournalTest, WritersAtOnceNeverMixTheirLines) {
  const std::string path = JournalPath();
  // Four processes each append 300 lines at the same time.
  constexpr int kWriters = 4, kLines = 300;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Lines of some kilobytes, longer than a pipe's atomic write.
      for (int i = 0; i < kLines; ++i) {
        // The padding is 2000 + (37*i)%3000 letters, so 2000 to 4999; for i = 100 it is 2000 + 700
        // = 2700, filled with the writer's own letter.
        const std::string line = Json{{"writer", w}, {"i", i}, {"pad", std::string(2000 + 37 * i % 3000, 'a' + w)}}.dump() + "\n";
        if (!AppendJournalLine(path, line, nullptr)) ::_exit(1);
      }
      ::_exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<int> seen(kWriters, 0);
  // A mixed line would fail to parse or leave an unclosed tail, and counting per writer shows that
  // none was lost.
  for (const Json& j : Lines()) ++seen[j["writer"].get<int>()];
  EXPECT_EQ(seen, std::vector<int>(kWriters, kLines));
}

TEST_F(JournalTest, AnUnfinishedLineIsClosedBeforeTheNext) {
  fs::create_directories(fs::path(JournalPath()).parent_path());
  // No closing newline, so the next append must first end this line or its own would be glued onto
  // it.
  testing::WriteBytes(JournalPath(), "{\"time\":\"2024-01-0");  // a writer that died
  ASSERT_TRUE(AppendJournalLine(JournalPath(), "{\"time\":\"2024-06-01T10:00:00+03:00\"}\n", nullptr));
  std::vector<size_t> skipped;
  const std::vector<JournalRow> rows = ReadJournal(JournalPath(), std::nullopt, &skipped);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "2024-06-01T10:00:00+03:00");
  // The reader numbers lines from 1 and reports the broken first line as skipped.
  EXPECT_EQ(skipped, std::vector<size_t>{1});
}

TEST_F(JournalTest, UnwritableJournalCostsOneNoteAndNeverTheRun) {
  // A file named state where the journal's folder must go, so the journal cannot be written.
  dir_.Write("state", "a file where the folder should be");
  const TradeTable t = Trades();
  MarkedList marked;
  marked.Add(1);
  NullProgress progress;
  ScriptedPresenter p({1, 1, 1});
  ExportInputs in = Inputs();
  ASSERT_TRUE(JournaledExport(Origin(), t, marked, in, progress).completed);
  ASSERT_TRUE(JournaledExport(Origin(), t, marked, in, progress).completed);
  // Counts the notes about the unwritten journal among everything shown; each must be
  // informational.
  size_t notes = 0;
  for (const auto& shown : p.shown()) {
    if (shown.text.find("Журнал запусков не записан") == std::string::npos) continue;
    ++notes;
    EXPECT_EQ(shown.kind, TMessKind::mkInformation);
  }
  EXPECT_EQ(notes, 1u);  // once for the program, not once per run
}

TEST_F(JournalTest, ReadingKeepsTheLinesSinceADay) {
  fs::create_directories(fs::path(JournalPath()).parent_path());
  // A line before the day, an empty line, a non-JSON line, and a line on the day.
  testing::WriteBytes(JournalPath(),
                      "{\"time\":\"2024-05-31T23:59:59+03:00\",\"action\":\"export\",\"written\":5}\n"
                      "\n"
                      "not json\n"
                      "{\"time\":\"2024-06-01T00:00:01+03:00\",\"action\":\"turnover\",\"squeeze\":true}\n");
  std::vector<size_t> skipped;
  const auto all = ReadJournal(JournalPath(), std::nullopt, &skipped);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(skipped, std::vector<size_t>{3});
  // Keeps the lines whose time falls on or after 1 June 2024, so the 31 May line drops out.
  const auto since = ReadJournal(JournalPath(), Date{2024, 6, 1});
  ASSERT_EQ(since.size(), 1u);
  const auto& keys = JournalKeys();
  // Rows are vectors indexed in JournalKeys order, so a key's column is its position in that list.
  const auto at = [&](const char* key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  EXPECT_EQ(since[0][at("action")], "turnover");
  // A boolean value is read back as the text "true".
  EXPECT_EQ(since[0][at("squeeze")], "true");
  // A key the line lacks reads as nullopt.
  EXPECT_EQ(since[0][at("written")], std::nullopt);
  // A missing journal reads as no rows, not as an error.
  EXPECT_TRUE(ReadJournal(dir_.File("none.jsonl"), std::nullopt).empty());
}

TEST(ListSha256, TheEntriesInForceNotTheirText) {
  ReplaceLists a, b, c;
  ScriptedPresenter quiet;
  a.BuildFromLines({"$A,B=1001;", "@SEC=10;"});
  b.BuildFromLines({"$A=1001;", "$B=1001;", "@SEC=10;"});
  c.BuildFromLines({"$A,B=1002;", "@SEC=10;"});
  // The codes of one entry are appended last first: B, then A.
  ReplaceLists d;
  d.BuildFromLines({"$B=1001;", "", "$A=1001;", "@SEC=10;"});
  // Splitting one entry's codes over lines with a blank between gives the same hash, because it
  // covers the entries in force, not the text.
  EXPECT_EQ(ListSha256(a), ListSha256(d));
  // Separate entries put A before B in look-up order, which a and d do not, so the hash differs.
  EXPECT_NE(ListSha256(a), ListSha256(b));  // another order of look-up
  EXPECT_NE(ListSha256(a), ListSha256(c));
  // Empty lists hash like an empty input.
  EXPECT_EQ(ListSha256(ReplaceLists()), Sha256Hex(""));
  // The well-known SHA-256 of "abc" checks the hex digest itself.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace rts
