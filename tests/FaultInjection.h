// Failures of the disk for tests: the environment that makes a child
// process (Child, RunRtsbatch) meet a failing read, write, fsync, rename or
// open on one chosen file, through the preload library of
// tests/faultinject/FaultInject.cpp (built with the tests, never
// installed).
//
//   RunOptions o;
//   o.env = FaultEnv({.path = "OUT.DBF", .op = "write", .after = 5 << 20, .error = "ENOSPC"});
//   RunRtsbatch(dir, {...}, o);
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace rts::testing {

struct Fault {
  std::string path;          // files whose path contains this
  std::string op;            // read, write, fsync, rename or open
  long long after = 0;       // bytes (read, write) or calls (the others) that succeed first
  std::string error = "EIO"; // EIO, ENOSPC, EDQUOT, EACCES, EROFS, EFBIG, EXDEV, EPERM or a number
  long long times = 0;       // calls that fail once the mark is reached; 0: every later one
};

// NAME=VALUE settings for RunOptions::env.
inline std::vector<std::string> FaultEnv(const Fault& f) {
  // A sanitizer build wants its runtime first among the loaded libraries;
  // the preloaded one comes before it, which is harmless here.
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* a = std::getenv("ASAN_OPTIONS"); a && *a) asan += std::string(":") + a;
  return {"LD_PRELOAD=" RTS_FAULTINJECT_LIB,
          "RTS_FAULT_PATH=" + f.path,
          "RTS_FAULT_OP=" + f.op,
          "RTS_FAULT_AFTER=" + std::to_string(f.after),
          "RTS_FAULT_ERRNO=" + f.error,
          "RTS_FAULT_TIMES=" + std::to_string(f.times),
          asan};
}

}  // namespace rts::testing
