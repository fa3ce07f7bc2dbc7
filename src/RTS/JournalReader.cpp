/*
 * Reads the journal back as rows: the file is read in 64 KiB chunks and cut at each LF, and each
 * line goes through RowOf, which parses it as JSON, drops it when it falls before `since`, and
 * lays its values out in JournalKeys order. Lines are numbered as they come, so a line that is no
 * JSON object is reported by its line number in the file. Blank lines are counted but give no row.
 */
#include "RTS/JournalReader.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "RTS/Journal.h"
#include "Utils/FileTexts.h"
#include "Utils/Platform.h"

namespace rts {

namespace {

using Json = nlohmann::ordered_json;

// The day of an ISO 8601 time ("2024-05-31T18:04:11+03:00").
bool ParseIsoDay(const std::string& time, Date& day) {
  // Only the dash positions are checked; the digits go through atoi, so
  // "2024-05-31T18:04:11+03:00" gives Date{2024, 5, 31}. The zone is ignored, so the day is the
  // one the writer's clock showed.
  if (time.size() < 10 || time[4] != '-' || time[7] != '-') return false;
  auto num = [&](size_t at, size_t n) { return std::atoi(time.substr(at, n).c_str()); };
  day = Date{num(0, 4), num(5, 2), num(8, 2)};
  return IsValidDate(day.year, day.month, day.day);
}

// One line of the journal as a row; false when it is skipped (before
// `since`) or no JSON object (`bad`).
bool RowOf(const std::string& line, const std::optional<Date>& since, JournalRow& row, bool& bad) {
  bad = false;
  // Parsing without exceptions: a malformed line gives a discarded value, so one bad line never
  // stops the read.
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    bad = true;
    return false;
  }
  if (since) {
    Date day;
    const auto t = j.find("time");
    // With `since` given, a line whose time is missing, not a string or not a valid day is skipped
    // without counting as bad.
    if (t == j.end() || !t->is_string() || !ParseIsoDay(t->get<std::string>(), day) || day < *since) return false;
  }
  // The row is reused from line to line, so it is emptied before it is filled.
  row.clear();
  for (const std::string& k : JournalKeys()) {
    const auto v = j.find(k);
    // A missing key and a null both become nullopt, strings lose their quotes, and other values
    // keep their JSON text (12 gives "12", true gives "true"); keys outside JournalKeys are
    // dropped.
    if (v == j.end() || v->is_null()) row.emplace_back(std::nullopt);
    else if (v->is_string()) row.emplace_back(v->get<std::string>());
    else row.emplace_back(v->dump());
  }
  return true;
}

}  // namespace

std::vector<JournalRow> ReadJournal(const std::string& path, const std::optional<Date>& since,
                                    std::vector<size_t>* skipped) {
  std::vector<JournalRow> rows;
  platform::FileStatus st;
  // When the path's status cannot be taken (no journal yet), the result is no rows rather than an
  // error.
  if (platform::StatusOf(path, st) != 0) return rows;  // no journal yet
  // Opening never waits, and only a regular file is read: a FIFO put in
  // the journal's place never holds the reader.
  platform::File file;
  if (const int error = file.OpenToRead(path)) throw std::runtime_error(CannotReadFileText(path, platform::ErrorText(error)));
  // The status is taken from the opened file, so the check is made on the very file that will be
  // read.
  if (file.Status(st) != 0 || st.kind != platform::FileKind::Regular)
    throw std::runtime_error(CannotReadFileText(path, kNotRegularFile));

  std::string pending;
  size_t number = 0;
  JournalRow row;
  const auto take = [&](const std::string& line) {
    // Every line, blank or not, advances the number, so the numbers in `skipped` are 1-based file
    // line numbers.
    ++number;
    // A line of only blanks, tabs or a CR (the end of a CRLF) is ignored.
    if (line.find_first_not_of(" \t\r") == std::string::npos) return;
    bool bad = false;
    if (RowOf(line, since, row, bad)) rows.push_back(row);
    else if (bad && skipped) skipped->push_back(number);
  };
  std::string chunk(size_t{1} << 16, '\0');
  for (;;) {
    size_t got = 0;
    if (const int error = file.Read(chunk.data(), chunk.size(), got))
      throw std::runtime_error(CannotReadFileText(path, platform::ErrorText(error)));
    if (got == 0) break;
    size_t from = 0;
    // A line that spans two chunks is built up in `pending`: its head is kept from one chunk and
    // finished at the first LF of the next.
    for (size_t nl; (nl = chunk.find('\n', from)) < got; from = nl + 1) {
      pending.append(chunk, from, nl - from);
      take(pending);
      pending.clear();
    }
    pending.append(chunk, from, got - from);
  }
  // A last line with no closing LF is still taken.
  if (!pending.empty()) take(pending);
  return rows;
}

}  // namespace rts
