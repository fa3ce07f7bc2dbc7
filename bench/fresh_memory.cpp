// fresh_memory [MIB]: what the machine charges for memory a program has not
// used before, the floor under every figure that grows a big table.
//
// Asks for MIB mebibytes (default 1300, the trade table of ten million
// trades) in large pages, as the trade table does, and writes one byte per
// 4 KiB page: first in memory just given to the process, then again in the
// same memory, then in memory given anew after the first was freed.  On a
// bare machine the three are close; on a virtual machine whose host backs
// (and takes back) the guest's memory lazily, the first touch of fresh
// memory costs far more than a touch of memory in use, and no code of ours
// can go under it short of not asking for the memory at all.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "Utils/LargeArray.h"

namespace {

using Clock = std::chrono::steady_clock;

double TouchEveryPage(char* block, size_t bytes) {
  const auto t0 = Clock::now();
  for (size_t at = 0; at < bytes; at += 4096) block[at] = static_cast<char>(at >> 12);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Rate(size_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / 1e9 / seconds : 0; }

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 1300;
  if (mib <= 0) {
    std::fprintf(stderr, "usage: fresh_memory [MIB]\n");
    return 2;
  }
  const size_t bytes = static_cast<size_t>(mib) << 20;
  try {
    double first = 0, again = 0, anew = 0;
    {
      rts::LargeArray<char> block(bytes);
      first = TouchEveryPage(block.data(), bytes);
      again = TouchEveryPage(block.data(), bytes);
    }
    {
      rts::LargeArray<char> block(bytes);
      anew = TouchEveryPage(block.data(), bytes);
    }
    std::printf("fresh memory: %ld MiB first touched in %.3f s (%.2f GB/s)\n", mib, first, Rate(bytes, first));
    std::printf("memory in use: touched again in %.3f s (%.2f GB/s)\n", again, Rate(bytes, again));
    std::printf("freed and asked for again: %.3f s (%.2f GB/s)\n", anew, Rate(bytes, anew));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "fresh_memory: %ld MiB not given\n", mib);
    return 1;
  }
  return 0;
}
