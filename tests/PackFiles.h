// Packed files for tests of packed reports, made by Python's own gzip and
// zipfile modules (not by the libraries the tool reads them with), so that a
// fault shared by our writer and our reader cannot hide.  Needs RTS_PYTHON.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/ScratchDir.h"

namespace rts::testing {

namespace packing {

inline bool RunPython(const std::filesystem::path& dir, const std::string& script) {
  WriteBytes(dir / "pack.py", script);
  const std::string cmd = std::string(RTS_PYTHON) + " '" + (dir / "pack.py").string() + "'";
  return std::system(cmd.c_str()) == 0;
}

// `s` as a Python bytes literal of hex digits.
inline std::string HexBytes(const std::string& s) {
  static const char* kHex = "0123456789abcdef";
  std::string h = "bytes.fromhex('";
  for (unsigned char c : s) {
    h += kHex[c >> 4];
    h += kHex[c & 15];
  }
  return h + "')";
}

}  // namespace packing

// Writes `out` as gzip members, one per text of `members`, one after the other.
inline bool GzipMembers(const std::filesystem::path& out, const std::vector<std::string>& members) {
  std::string py = "import gzip\nwith open(r'''" + out.string() + "''', 'wb') as f:\n";
  for (const std::string& m : members) py += "    f.write(gzip.compress(" + packing::HexBytes(m) + "))\n";
  if (members.empty()) py += "    pass\n";
  return packing::RunPython(out.parent_path(), py);
}

// Writes `out` as a zip archive of (name, bytes) entries, deflated; a name
// ending in "/" is a folder.
inline bool ZipEntries(const std::filesystem::path& out,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string py = "import zipfile\nwith zipfile.ZipFile(r'''" + out.string() +
                   "''', 'w', zipfile.ZIP_DEFLATED) as z:\n";
  for (const auto& [name, bytes] : entries) {
    if (!name.empty() && name.back() == '/') py += "    z.mkdir('" + name + "')\n";
    else py += "    z.writestr('" + name + "', " + packing::HexBytes(bytes) + ")\n";
  }
  if (entries.empty()) py += "    pass\n";
  return packing::RunPython(out.parent_path(), py);
}

}  // namespace rts::testing
