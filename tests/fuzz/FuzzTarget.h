// The frame of a fuzz target: one input format per file (NAME_fuzz.cpp), one
// entry that takes the bytes of one input, built two ways.
//
//  - In the fuzz build (cmake -DRTS_FUZZ=ON with clang; scripts/fuzz) the
//    entry is libFuzzer's LLVMFuzzerTestOneInput and the file becomes the
//    program fuzz_NAME, instrumented with AddressSanitizer and
//    UndefinedBehaviorSanitizer.
//  - In every ordinary build (RTS_FUZZ_REPLAY) the entry registers itself
//    under NAME, and the test program test_fuzz replays through it the seed
//    corpus tests/fuzz/corpus/NAME/ and every input that once made it fail,
//    tests/fuzz/regressions/NAME/.
//
// Write a target as
//
//   RTS_FUZZ_TARGET(ReportReader)(const uint8_t* data, size_t size) {
//     ...
//     FUZZ_CHECK(table.RowCount() == expected.size(), "rows");
//     return 0;
//   }
//
// A target is deterministic, quick (no sleeps, no processes) and leaves no
// file behind.  It catches only the failures its unit promises (a refused
// input); any other exception escapes and counts as a crash.  FUZZ_CHECK
// states a promise of the unit: broken, it aborts under the fuzzer (which
// keeps the input) and throws FuzzFailure in the replay (a test failure
// naming the input file).  FuzzFailure is no std::exception, so the unit's
// own catch clauses never swallow it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace rts::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// A broken promise, in the replay.
struct FuzzFailure {
  std::string what;
};

[[noreturn]] inline void Fail(const char* condition, const char* file, int line, const std::string& detail) {
  std::string what = std::string(file) + ":" + std::to_string(line) + ": " + condition;
  if (!detail.empty()) what += " (" + detail + ")";
#ifdef RTS_FUZZ_REPLAY
  throw FuzzFailure{what};
#else
  std::fprintf(stderr, "FUZZ_CHECK failed: %s\n", what.c_str());
  std::abort();
#endif
}

// The targets of the replay program, by name.
inline std::map<std::string, Entry>& Targets() {
  static std::map<std::string, Entry> targets;
  return targets;
}

inline bool Register(const char* name, Entry entry) {
  Targets()[name] = entry;
  return true;
}

}  // namespace rts::fuzz

#define FUZZ_CHECK(condition, detail)                                              \
  do {                                                                             \
    if (!(condition)) ::rts::fuzz::Fail(#condition, __FILE__, __LINE__, (detail)); \
  } while (0)

#ifdef RTS_FUZZ_REPLAY
#define RTS_FUZZ_TARGET(name)                                                              \
  static int name##FuzzEntry(const uint8_t* data, size_t size);                            \
  [[maybe_unused]] static const bool name##FuzzRegistered =                                \
      ::rts::fuzz::Register(#name, &name##FuzzEntry);                                      \
  static int name##FuzzEntry
#else
#define RTS_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput
#endif
