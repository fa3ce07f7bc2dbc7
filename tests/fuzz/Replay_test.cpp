// Every fuzz target replayed over its seed corpus and over every input that
// once made it fail, in the ordinary build: so the unit tests and the
// sanitizer run keep the fuzzers' findings fixed without clang.
//
//   tests/fuzz/corpus/NAME/       seeds: small real-looking inputs
//   tests/fuzz/regressions/NAME/  inputs that once crashed the target or
//                                 broke one of its checks
#include "tests/fuzz/FuzzTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace rts::fuzz {
namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = RTS_TEST_DIR;

std::vector<fs::path> Inputs(const fs::path& dir) {
  std::vector<fs::path> files;
  if (fs::is_directory(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const auto& [name, entry] : Targets()) names.push_back(name);
  return names;
}

class ReplayTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ReplayTest, SeedsAndRegressionsPass) {
  const std::string name = GetParam();
  const Entry entry = Targets().at(name);
  const std::vector<fs::path> seeds = Inputs(kFuzzDir / "corpus" / name);
  EXPECT_FALSE(seeds.empty()) << "no seed corpus in tests/fuzz/corpus/" << name;
  std::vector<fs::path> inputs = seeds;
  for (const fs::path& p : Inputs(kFuzzDir / "regressions" / name)) inputs.push_back(p);
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Named first, so that a crash under the sanitizers tells which input.
    std::printf("%s\n", p.c_str());
    std::fflush(stdout);
    try {
      entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    } catch (const FuzzFailure& f) {
      ADD_FAILURE() << p << ": " << f.what;
    } catch (const std::exception& e) {
      ADD_FAILURE() << p << ": exception escaped: " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, ReplayTest, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

// Every folder of seeds or regressions belongs to a target (a misspelt
// folder would be replayed by nobody).
TEST(ReplayFolders, BelongToTargets) {
  for (const char* kind : {"corpus", "regressions"}) {
    if (!fs::is_directory(kFuzzDir / kind)) continue;
    for (const auto& e : fs::directory_iterator(kFuzzDir / kind)) {
      if (e.is_directory()) {
        EXPECT_TRUE(Targets().count(e.path().filename().string())) << e.path();
      }
    }
  }
}

}  // namespace
}  // namespace rts::fuzz
