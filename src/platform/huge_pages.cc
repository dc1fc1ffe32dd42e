/*
 * Trims a range inward to whole huge pages, then asks the kernel to back them with huge pages.
 */
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qr {

void adviseHugePages(void* p, size_t n) noexcept {
  auto start = reinterpret_cast<uintptr_t>(p);
  // Rounds up: a start of 0x1000 becomes 0x200000.
  uintptr_t begin = (start + kHugePageSize - 1) & ~(kHugePageSize - 1);
  uintptr_t end = (start + n) & ~(kHugePageSize - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qr
