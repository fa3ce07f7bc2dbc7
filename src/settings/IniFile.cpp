/*
 * Keeps a settings file in memory as an ordered list of sections, each an ordered list of
 * key=value entries, with names compared by SameText1251. The constructor parses the file once;
 * reads return the first matching entry, and writes either update it in place or append a new one,
 * so the file order is kept. Save writes the whole store back with CRLF line ends to a temporary
 * file and renames it over the target. UpdateSettingsFile runs the load, the caller's change and
 * the save in one call.
 */
#include "settings/IniFile.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Utils/Convert.h"
#include "Utils/FileTexts.h"
#include "Utils/Platform.h"
#include "Utils/Text1251.h"
#include "Utils/TextFile.h"
#include "Utils/Utils.h"

namespace rts {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A line break inside a name or value would split it into lines of its own
// (and forge keys) when the file is read back; it is stored as a blank.
std::string OneLine(std::string_view s) {
  // "a\r\nb" becomes "a  b", with one blank for each break character.
  std::string out(s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

[[noreturn]] void SaveError(const std::string& path, const std::string& reason) {
  throw std::runtime_error(FileFailureText("Не могу сохранить настройки в файл", path, reason));
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
  std::string text;
  // A file that cannot be read gives an empty store, and a later Save creates the file.
  if (!ReadTextFile(path_, text)) return;  // a missing file is an empty store
  Section* current = nullptr;
  for (const std::string& line : SplitLines(text)) {
    const std::string_view t = Trim(line);
    if (t.empty()) continue;
    if (t.front() == '[') {
      const size_t close = t.find(']');
      // "[Main]" gives "Main". A header with no closing bracket takes the rest of the line, so
      // "[Main" also gives "Main".
      const std::string_view name = Trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1));
      // A repeated header reopens the earlier section, so its entries merge into it and no two
      // sections ever share a name.
      current = FindSection(std::string(name));
      if (!current) {
        sections_.push_back(Section{std::string(name), {}});
        current = &sections_.back();
      }
      continue;
    }
    if (!current) continue;  // text before the first section is not read
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;  // not a key line
    // Only the key is trimmed here; ReadString trims the value. Duplicate keys are all kept, but
    // lookups only ever see the first.
    current->entries.emplace_back(std::string(Trim(t.substr(0, eq))), std::string(t.substr(eq + 1)));
  }
}

IniFile::Section* IniFile::FindSection(const std::string& name) {
  for (auto& s : sections_)
    if (SameText1251(s.name, name)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::FindSection(const std::string& name) const {
  for (const auto& s : sections_)
    if (SameText1251(s.name, name)) return &s;
  return nullptr;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const {
  const Section* s = FindSection(section);
  if (!s) return false;
  for (const auto& e : s->entries)
    if (SameText1251(e.first, key)) return true;
  return false;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  const Section* s = FindSection(section);
  if (!s) return def;
  for (const auto& e : s->entries)
    if (SameText1251(e.first, key)) return std::string(Trim(e.second));
  return def;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  // Without this check, a missing key would read as "" and rely on the parse failing; here it
  // returns `def` directly. A stored text that does not parse also gives `def`.
  if (!HasKey(section, key)) return def;
  int32_t v = 0;
  return TryTextToInt32(ReadString(section, key, ""), v) ? v : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  if (!HasKey(section, key)) return def;
  const std::string v = ReadString(section, key, "");
  // "True" and "False" are matched through SameText1251, while "1" and "0" must match exactly. Any
  // other text gives `def`.
  if (SameText1251(v, "True") || v == "1") return true;
  if (SameText1251(v, "False") || v == "0") return false;
  return def;
}

std::vector<std::string> IniFile::SectionKeys(const std::string& section) const {
  std::vector<std::string> keys;
  if (const Section* s = FindSection(section)) {
    keys.reserve(s->entries.size());
    for (const auto& e : s->entries) keys.push_back(e.first);
  }
  return keys;
}

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  // Names are flattened and trimmed the same way the parser reads them, so that a name written
  // here is found again after a reload.
  const std::string name = std::string(Trim(OneLine(section)));
  const std::string k = std::string(Trim(OneLine(key)));
  Section* s = FindSection(name);
  if (!s) {
    sections_.push_back(Section{name, {}});
    s = &sections_.back();
  }
  for (auto& e : s->entries) {
    if (SameText1251(e.first, k)) {
      // Only the first matching entry changes; any duplicates read from the file stay as they
      // were.
      e.second = OneLine(value);
      return;
    }
  }
  s->entries.emplace_back(k, OneLine(value));
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "True" : "False");
}

void IniFile::EraseSection(const std::string& section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    // Stopping at the first match is enough, because the parser and WriteString never make two
    // sections with matching names.
    if (SameText1251(it->name, section)) {
      sections_.erase(it);
      return;
    }
  }
}

void IniFile::Save() const {
  std::string text;
  for (const auto& s : sections_) {
    text += '[';
    text += s.name;
    text += "]\r\n";
    for (const auto& e : s.entries) {
      text += e.first;
      text += '=';
      text += e.second;
      text += "\r\n";
    }
  }

  // Throws a runtime_error carrying the path and the reason.
  auto fail = [this](const std::string& what) { SaveError(path_, what); };
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target(path_);
  // Missing parent folders are created, so a first save into a new config folder works.
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) fail(ec.message());
  }
  const std::string tmp = path_ + ".tmp";
  platform::File file;
  if (const int error = file.Create(tmp, false, 0644)) fail(platform::ErrorText(error));
  int error = file.Write(text.data(), text.size());
  if (error == 0) error = file.Sync();
  // The file is closed even after a failed write or sync; the close error counts only when nothing
  // failed before it.
  if (const int closing = file.Close(); error == 0) error = closing;
  if (error == 0) error = platform::RenameFile(tmp, path_);
  // On any failure the temporary file is removed and the target keeps its old contents, because
  // only the rename replaces it.
  if (error != 0) {
    platform::RemoveFile(tmp);
    fail(platform::ErrorText(error));
  }
}

IniFile UpdateSettingsFile(const std::string& path, const std::function<void(IniFile&)>& change) {
  std::optional<IniFile> ini;
  try {
    ini.emplace(path);
  } catch (const TextFileError& e) {
    // A read failure is reported as a failure to save to the same path.
    SaveError(path, e.reason());
  }
  change(*ini);
  ini->Save();
  return std::move(*ini);
}

std::string DefaultSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An unset or empty variable is skipped. With XDG_CONFIG_HOME=/x this gives "/x/rts.INI";
  // otherwise HOME=/h gives "/h/.config/rts.INI", and with neither set the result is
  // "./.config/rts.INI".
  if (xdg && *xdg) return std::string(xdg) + "/rts.INI";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/rts.INI";
}

}  // namespace rts
