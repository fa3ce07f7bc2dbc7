#include "RTS/Journal.h"
#include "Utils/Utils.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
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
#include "tableaccess/AppendingDigest.h"
#include "tableaccess/DbfFile.h"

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
  // ...+0300: the zone's colon is ISO 8601's.
  const std::string_view s = buf;
  if (s.size() < 5) return std::string(s);
  return Concat({s.substr(0, s.size() - 2), ":", s.substr(s.size() - 2)});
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
// `taken`, a digest of that very file taken while it was read or written,
// instead of reading it again.
void PutFile(Json& j, const char* key, const std::string& osPath, std::optional<FileDigest> taken = std::nullopt) {
  const std::string k = key;
  if (osPath.empty()) {
    j[k] = nullptr;
    j[k + "_size"] = nullptr;
    j[k + "_sha256"] = nullptr;
    return;
  }
  j[k] = osPath;
  std::optional<FileDigest> d = std::move(taken);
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
  const bool sized = file.Status(st) == 0;
  if (!sized) st.size = 0;
  char last = '\n';
  size_t got = 0;
  const bool unfinished = st.size > 0 && file.ReadAt(&last, 1, st.size - 1, got) == 0 && got == 1 && last != '\n';
  const std::string whole = Concat({unfinished ? "\n" : "", line});
  // Whole or not at all: what a failing write left of the line is cut off
  // again, so that no later reader meets half a line.
  size_t written = 0;
  const int error = file.Write(whole.data(), whole.size(), &written);
  if (error == 0 && written == whole.size()) return true;
  // (Never cut when the size before is not known: the journal would go.)
  if (written > 0 && sized) file.Truncate(st.size);
  return failed(error ? platform::ErrorText(error) : "записана не вся строка");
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

namespace {

// The export's keys known before it runs.
Json BeginExportLine(const RunOrigin& origin, const ExportInputs& in) {
  Json j = BeginLine(origin, "export");
  j["mode"] = in.writeMode == WriteMode::FromStart ? Json("new")
              : in.writeMode == WriteMode::Append  ? Json("append")
                                                   : Json(nullptr);
  j["squeeze"] = in.squeezeClient;
  j["merge"] = in.mergeOrders;
  return j;
}

// The records the table file at `osPath` holds, as its header counts them;
// null when there is no table there.
Json RecordsOfTable(const std::string& osPath) {
  if (osPath.empty()) return nullptr;
  const std::optional<dbf::TableRoom> room = dbf::RoomOfTable(osPath);
  return room ? Json(room->records) : Json(nullptr);
}

// The digest of a file taken on a thread of its own while the run reads
// it too, so that the journal adds no pass of its own after the run.  It
// holds when the file is as it was when the digest began (the same file,
// size and times); otherwise Take gives none and the file is read again.
class DigestMeanwhile {
 public:
  explicit DigestMeanwhile(const std::string& osPath) : path_(osPath) {
    if (osPath.empty() || platform::StateOf(osPath, before_) != 0) return;
    try {
      digest_ = std::async(std::launch::async, [osPath] { return DigestFile(osPath); });
    } catch (const std::exception&) {
      // No thread: the file is read after the run instead.
    }
  }
  ~DigestMeanwhile() {
    if (digest_.valid()) digest_.wait();
  }
  DigestMeanwhile(const DigestMeanwhile&) = delete;
  DigestMeanwhile& operator=(const DigestMeanwhile&) = delete;

  std::optional<FileDigest> Take() {
    if (!digest_.valid()) return std::nullopt;
    std::optional<FileDigest> d;
    try {
      d = digest_.get();
    } catch (const std::exception&) {
      return std::nullopt;  // read again after the run, as without the thread
    }
    platform::FileState after;
    const bool same = platform::StateOf(path_, after) == 0 && after.SameFile(before_) && after.size == before_.size &&
                      after.modifiedNs == before_.modifiedNs && after.changedNs == before_.changedNs;
    return same ? d : std::nullopt;
  }

 private:
  std::string path_;
  platform::FileState before_;
  std::future<std::optional<FileDigest>> digest_;
};

// The line of an export, ended: the report, the table and the records it
// holds now, the outcome.
// `read`: the report as it was read, whose digest was taken then; `written`:
// the digest of the table taken while the export wrote it.
void FinishExportLine(Json& j, const RunOrigin& origin, const ExportInputs& in, const char* outcome,
                      const std::string& message, const ReportSource* read = nullptr,
                      DigestingProgress* written = nullptr) {
  const std::string report = AbsoluteOsPath(UnquoteFileName(origin.reportField));
  PutFile(j, "report", report, read ? read->DigestOf(report) : std::nullopt);
  const std::string table = ExportTablePath(in);
  PutFile(j, "table", table, written ? written->TableDigest() : std::nullopt);
  j["written"] = RecordsOfTable(table);
  SetOutcome(j, outcome, message);
  WriteLine(j);
}

// The records refused, once the export reached its inserts.
void PutRefused(Json& j, const ExportResult& r) {
  if (r.completed || r.inserted > 0 || !r.refused.empty()) j["refused"] = r.refused.size();
}

}  // namespace

std::string ExportTablePath(const ExportInputs& in) {
  return AbsoluteOsPath(DeriveOutputTablePath(in.outFileName).path);
}

DigestingProgress::DigestingProgress(ProgressSink& inner, std::string tablePath)
    : inner_(inner), path_(std::move(tablePath)) {}

DigestingProgress::~DigestingProgress() = default;

void DigestingProgress::Start(const std::string& caption, const std::vector<std::string>& steps) {
  if (!digest_ && !path_.empty()) {
    try {
      digest_ = std::make_unique<dbf::AppendingDigest>(path_);
    } catch (const std::exception&) {
      // No digest to follow: the journal reads the table after the export.
    }
  }
  inner_.Start(caption, steps);
}

void DigestingProgress::UpdateStep(int stepIndex, int position, int total) {
  if (digest_ && !following_ && total >= 0) {
    digest_->Follow(static_cast<uint64_t>(total));
    following_ = true;
  }
  inner_.UpdateStep(stepIndex, position, total);
}

void DigestingProgress::Finish() { inner_.Finish(); }

std::optional<FileDigest> DigestingProgress::TableDigest() {
  return following_ ? digest_->Finish() : std::nullopt;
}

void JournalFailedExport(const RunOrigin& origin, const ExportInputs& in, const std::string& message) {
  Json j = BeginExportLine(origin, in);
  FinishExportLine(j, origin, in, "failed", message);
}

ExportResult JournaledExport(const RunOrigin& origin, const TradeTable& table, const MarkedList& marked,
                             const ExportInputs& in, ProgressSink& progress) {
  Json j = BeginExportLine(origin, in);
  // The report as the export took it, held to the journal line: a save of
  // the list during the export reads the report into the table anew.
  const std::shared_ptr<const ReportSource> source = table.Source();
  const ReportSource* read = source.get();
  RunWitness witness;
  DigestingProgress digesting(progress, ExportTablePath(in));
  ExportResult result;
  try {
    result = ExportMarkedTrades(table, marked, in, digesting);
    witness.Stop();
  } catch (const ExportCancelled& e) {
    witness.Stop();
    PutRefused(j, e.done);
    FinishExportLine(j, origin, in, e.interrupted ? "interrupted" : "cancelled", e.what(), read);
    throw;
  } catch (const std::exception& e) {
    witness.Stop();
    FinishExportLine(j, origin, in, "failed", e.what(), read);
    throw;
  }
  PutRefused(j, result);
  if (result.completed && !result.refused.empty()) {
    FinishExportLine(j, origin, in, "refused",
                     "Не записано записей: " + std::to_string(result.refused.size()) + " из " +
                         std::to_string(result.lines),
                     read);
  } else if (result.completed) {
    FinishExportLine(j, origin, in, "done", "", read, &digesting);
  } else {
    const auto [outcome, message] = witness.Outcome();
    FinishExportLine(j, origin, in, outcome, message, read);
  }
  return result;
}

TurnoverResult JournaledTurnover(const RunOrigin& origin, const TurnoverInputs& in, TurnoverDisplay& display,
                                 ProgressSink* progress) {
  if (in.mode == TurnoverMode::None) return ComputeTurnovers(in, display, progress);
  Json j = BeginLine(origin, "turnover");
  const bool bySecurity = in.mode == TurnoverMode::BySecurity;
  j["mode"] = bySecurity ? "security" : "client";
  const std::string resultFile = bySecurity ? ShObFileName : CLObFileName;
  const std::string source = AbsoluteOsPath(DeriveOutputTablePath(in.outFileName).path);
  DigestMeanwhile sourceDigest(source);
  auto finish = [&](const char* outcome, const std::string& message) {
    PutFile(j, "source", source, sourceDigest.Take());
    const std::string written = AbsoluteOsPath(in.workDir.empty() ? resultFile : in.workDir + "/" + resultFile);
    PutFile(j, "table", written);
    j["written"] = RecordsOfTable(written);
    SetOutcome(j, outcome, message);
    WriteLine(j);
  };
  RunWitness witness;
  const TurnoverResult result = Witnessed(witness, finish, [&] { return ComputeTurnovers(in, display, progress); });
  Conclude(witness, result.shown, finish);
  return result;
}

}  // namespace rts
