#include "Utils/LargeArray.h"

#include <sys/mman.h>

#include <cstdint>

namespace rts {

void AdviseLargePages(void* block, size_t n) {
#ifdef MADV_HUGEPAGE
  if (n < kLargePage) return;
  const uintptr_t page = 4096;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + n) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)block;
  (void)n;
#endif
}

}  // namespace rts
