#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace qr {

void adviseHugePages(void* p, size_t n) noexcept {
  constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
  auto start = reinterpret_cast<uintptr_t>(p);
  uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (start + n) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace qr
