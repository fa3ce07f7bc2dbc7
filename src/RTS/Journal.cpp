#include "RTS/Journal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "RTS/ReplaceList.h"
#include "RTS/ReportReader.h"
#include "RtsVersion.h"
#include "UtilMess/ShowMessDlg.h"
#include "UtilPrgs/Progress.h"
#include "Utils/FileTexts.h"
#include "Utils/Platform.h"
#include "RTS/ReportSource.h"
#include "Utils/Sha256.h"
#include "Utils/Messages.h"
#include "Utils/Text1251.h"

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// What the run showed: a presenter put in front of the installed one for
// the length of a run, passing every message on and keeping what the
// journal's outcome needs.
class RunWitness : public MessagePresenter {
 public:
  RunWitness() : inner_(&CurrentMessagePresenter()) { SetMessagePresenter(this); }
  ~RunWitness() override { Stop(); }
  RunWitness(const RunWitness&) = delete;
  RunWitness& operator=(const RunWitness&) = delete;

  int Present(const Message& m) override {
    const int answer = inner_->Present(m);
    const bool question = m.kind == TMessKind::mkQuestion || m.kind == TMessKind::mkQuestionCancel;
    if (m.details || m.kind == TMessKind::mkError || m.kind == TMessKind::mkWarning) {
      failure_ = m.text;
      if (m.details && !m.details->empty()) failure_ += ": " + m.details->front();
    } else if (question && answer != 1) {
      declined_ = m.text;
    }
    return answer;
  }
  void Stop() {
    if (!stopped_) SetMessagePresenter(inner_);
    stopped_ = true;
  }
  // The outcome of a run that did not complete.
  std::pair<const char*, std::string> Outcome() const {
    if (!failure_.empty()) return {"failed", failure_};
    if (!declined_.empty()) return {"cancelled", declined_ + " (Нет)"};
    return {"failed", ""};
  }

 private:
  MessagePresenter* inner_;
  std::string failure_, declined_;
  bool stopped_ = false;
};

// ---------------------------------------------------------------------------
// The line

std::string NowIso8601() {
  const std::time_t t = std::time(nullptr);
  const std::tm tm = platform::LocalTime(t);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s = buf;  // ...+0300: the zone's colon is ISO 8601's
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

// The absolute form of a Windows-1251 file name, for the operating system.
std::string AbsoluteOsPath(const std::string& name) {
  if (name.empty()) return {};
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(OsFileName(name), ec);
  return ec ? OsFileName(name) : p.lexically_normal().string();
}

// A control's text (Windows-1251) in UTF-8; an empty one is no value.
Json Text1251(const std::string& s) { return s.empty() ? Json(nullptr) : Json(Cp1251ToUtf8(s)); }

// The file keys NAME, NAME_size and NAME_sha256 of the file at `osPath`;
// with `read`, the digest taken while that very file was read, when it has
// not changed since, instead of reading it again.
void PutFile(Json& j, const char* key, const std::string& osPath, const ReportSource* read = nullptr) {
  const std::string k = key;
  if (osPath.empty()) {
    j[k] = nullptr;
    j[k + "_size"] = nullptr;
    j[k + "_sha256"] = nullptr;
    return;
  }
  j[k] = osPath;
  std::optional<FileDigest> d = read ? read->DigestOf(osPath) : std::nullopt;
  if (!d) d = DigestFile(osPath);
  j[k + "_size"] = d ? Json(d->size) : Json(nullptr);
  j[k + "_sha256"] = d ? Json(d->sha256) : Json(nullptr);
}

// A journal line begun with what is known before the run: every key in
// order, the run's own filled in afterwards.
Json BeginLine(const RunOrigin& origin, const char* action) {
  Json j;
  for (const std::string& k : JournalKeys()) j[k] = nullptr;
  j["user"] = platform::UserName();
  j["program"] = origin.program;
  j["version"] = RTS_VERSION;
  j["action"] = action;
  j["date"] = Text1251(origin.selection.tradeDate);
  j["min_account"] = Text1251(origin.selection.minClient);
  j["max_account"] = Text1251(origin.selection.maxClient);
  j["list_sha256"] = origin.listSha256.empty() ? Json(nullptr) : Json(origin.listSha256);
  return j;
}

void SetOutcome(Json& j, const char* outcome, const std::string& message) {
  j["outcome"] = outcome;
  j["message"] = message.empty() ? Json(nullptr) : Json(message);
}

// Appends the line; a failure is told once per program, as information.
void WriteLine(Json& j) {
  j["time"] = NowIso8601();
  const std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  std::string failure;
  if (AppendJournalLine(JournalPath(), line, &failure)) return;
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) InfoMess("Журнал запусков не записан: " + failure);
}

// Runs `run` under the witness.  A cancel or a failure thrown out of it is
// journaled through `finish` (outcome, message), then passed on.
template <class Finish, class Run>
auto Witnessed(RunWitness& witness, Finish& finish, Run&& run) -> decltype(run()) {
  try {
    auto result = run();
    witness.Stop();
    return result;
  } catch (const EProgressTerminate& e) {
    witness.Stop();
    finish("cancelled", e.what());
    throw;
  } catch (const std::exception& e) {
    witness.Stop();
    finish("failed", e.what());
    throw;
  }
}

// The journal line of a run that returned: done, or what the witness saw.
template <class Finish>
void Conclude(const RunWitness& witness, bool done, Finish& finish) {
  if (done) {
    finish("done", "");
    return;
  }
  const auto [outcome, message] = witness.Outcome();
  finish(outcome, message);
}

// A folder and those above it, made when missing (mode 0700).
bool MakeFolders(const std::filesystem::path& dir, std::string* failure) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec && !std::filesystem::is_directory(dir)) {
    if (failure) *failure = FileFailureText("", dir.string(), ec.message());
    return false;
  }
  return true;
}

}  // namespace

std::string JournalPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/rts/journal.jsonl";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/state/rts/journal.jsonl";
}

std::string ListSha256(const ReplaceLists& lists) {
  std::string text;
  for (size_t i = 0; i < lists.ReplaceFromList.size(); ++i)
    text += "$" + lists.ReplaceFromList[i] + "=" + lists.ReplaceToList[i] + ";\n";
  for (size_t i = 0; i < lists.LotCodeList.size(); ++i)
    text += "@" + lists.LotCodeList[i] + "=" + lists.LotSizeList[i] + ";\n";
  return Sha256Hex(text);
}

bool AppendJournalLine(const std::string& path, const std::string& line, std::string* failure) {
  if (!MakeFolders(std::filesystem::path(path).parent_path(), failure)) return false;
  const auto failed = [&](const std::string& reason) {
    if (failure) *failure = FileFailureText("", path, reason);
    return false;
  };
  // Read too: the last byte tells whether the last line was finished.
  platform::File file;
  if (const int error = file.OpenToAppend(path, 0600)) return failed(platform::ErrorText(error));
  platform::FileStatus st;
  if (file.Status(st) != 0 || st.kind != platform::FileKind::Regular) return failed(kNotRegularFile);
  // A line a writer that died left unfinished is ended first.  The look at
  // the last byte and the write go together under the journal's lock, so
  // that no other writer's line comes between them.
  if (const int error = file.LockExclusive()) return failed(platform::ErrorText(error));
  if (file.Status(st) != 0) st.size = 0;
  std::string whole = line;
  char last = '\n';
  size_t got = 0;
  if (st.size > 0 && file.ReadAt(&last, 1, st.size - 1, got) == 0 && got == 1 && last != '\n') whole.insert(0, "\n");
  size_t written = 0;
  if (const int error = file.Write(whole.data(), whole.size(), &written)) return failed(platform::ErrorText(error));
  return written == whole.size() || failed("записана не вся строка");
}

const std::vector<std::string>& JournalKeys() {
  static const std::vector<std::string> keys = {
      "time",          "user",        "program",     "version",       "action",      "report",
      "report_size",   "report_sha256", "source",    "source_size",   "source_sha256", "date",
      "min_account",   "max_account", "list_sha256", "mode",          "squeeze",     "merge",
      "written",       "refused",     "table",       "table_size",    "table_sha256", "outcome",
      "message"};
  return keys;
}

ExportResult JournaledExport(const RunOrigin& origin, const TradeTable& table, const MarkedList& marked,
                             const ExportInputs& in, ProgressSink& progress) {
  Json j = BeginLine(origin, "export");
  j["mode"] = in.writeMode == WriteMode::FromStart ? Json("new")
              : in.writeMode == WriteMode::Append  ? Json("append")
                                                   : Json(nullptr);
  j["squeeze"] = in.squeezeClient;
  j["merge"] = in.mergeOrders;
  auto finish = [&](const char* outcome, const std::string& message) {
    PutFile(j, "report", AbsoluteOsPath(UnquoteFileName(origin.reportField)), table.Source().get());
    PutFile(j, "table", AbsoluteOsPath(DeriveOutputTablePath(in.outFileName).path));
    SetOutcome(j, outcome, message);
    WriteLine(j);
  };
  RunWitness witness;
  const ExportResult result = Witnessed(witness, finish, [&] { return ExportMarkedTrades(table, marked, in, progress); });
  // An export stopped by a failure of the file tried only some lines: how
  // many of the others the table would have refused is not known.
  if (result.lines > 0 || result.completed) {
    j["written"] = result.inserted;
    j["refused"] = result.refused.size();
  }
  Conclude(witness, result.completed, finish);
  return result;
}

TurnoverResult JournaledTurnover(const RunOrigin& origin, const TurnoverInputs& in, TurnoverDisplay& display,
                                 ProgressSink* progress) {
  if (in.mode == TurnoverMode::None) return ComputeTurnovers(in, display, progress);
  Json j = BeginLine(origin, "turnover");
  const bool bySecurity = in.mode == TurnoverMode::BySecurity;
  j["mode"] = bySecurity ? "security" : "client";
  const std::string resultFile = bySecurity ? ShObFileName : CLObFileName;
  auto finish = [&](const char* outcome, const std::string& message) {
    PutFile(j, "source", AbsoluteOsPath(DeriveOutputTablePath(in.outFileName).path));
    PutFile(j, "table", AbsoluteOsPath(in.workDir.empty() ? resultFile : in.workDir + "/" + resultFile));
    SetOutcome(j, outcome, message);
    WriteLine(j);
  };
  RunWitness witness;
  const TurnoverResult result = Witnessed(witness, finish, [&] { return ComputeTurnovers(in, display, progress); });
  j["written"] = result.rows;
  Conclude(witness, result.shown, finish);
  return result;
}

}  // namespace rts
