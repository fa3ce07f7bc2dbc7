// The settings file: an INI store with the semantics of the private-profile
// functions.  Sections and keys are found without regard to letter case;
// values are trimmed; lines are written "key=value" with no blanks around
// "="; keys keep the order they were first written in; bytes are kept as
// they are (Windows-1251).  Lines may end with CR LF, LF or a lone CR.  Save
// writes a temporary file and renames it over the old one, so a crash never
// leaves the file half written.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rts {

class IniFile {
 public:
  // Reads the file when it exists (a missing file is an empty store).  A
  // file that exists but cannot be read (a folder, a device, a read error,
  // over 16 MB) throws std::runtime_error "Не могу прочитать файл PATH:
  // REASON" (see ReadTextFile): there is then no store to save over it.
  explicit IniFile(std::string path);
  const std::string& path() const { return path_; }

  bool HasKey(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;
  std::vector<std::string> SectionKeys(const std::string& section) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);
  void EraseSection(const std::string& section);

  // Writes the store back to its file; throws std::runtime_error "Не могу
  // сохранить настройки в файл PATH: REASON" (UTF-8) when the file cannot be
  // written (the old file then stays as it was).
  void Save() const;

 private:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  Section* FindSection(const std::string& name);
  const Section* FindSection(const std::string& name) const;
  std::string path_;
  std::vector<Section> sections_;
};

// Saving settings, the one way the windows do it: reads the file `path`
// (a missing file is an empty store), lets `change` write into the store,
// saves it and returns it as saved.  Whatever stops it throws
// std::runtime_error "Не могу сохранить настройки в файл PATH: REASON"
// (UTF-8), once: a file that cannot be read (REASON as ReadTextFile tells
// it; such a file is never written over) as well as one that cannot be
// written.
IniFile UpdateSettingsFile(const std::string& path, const std::function<void(IniFile&)>& change);

// Where the settings file lives: rts.INI in $XDG_CONFIG_HOME, or in
// ~/.config when that is unset.
std::string DefaultSettingsPath();

}  // namespace rts
