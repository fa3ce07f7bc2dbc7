/*
 * Passes a block to the platform's large-page advice only when it spans at least one large page.
 */
#include "Utils/LargeArray.h"

#include "Utils/Platform.h"

namespace rts {

void AdviseLargePages(void* block, size_t n) {
  if (n >= kLargePage) platform::AdviseLargePages(block, n);
}

}  // namespace rts
