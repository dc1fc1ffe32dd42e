#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdlib>

namespace qr {
namespace {
std::atomic<bool> fromHeap{false};
}  // namespace

void* takeBulkMemory(size_t bytes) noexcept {
  if (fromHeap.load(std::memory_order_relaxed)) return std::malloc(bytes);
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void giveBackBulkMemory(void* memory, size_t bytes) noexcept {
  if (fromHeap.load(std::memory_order_relaxed))
    std::free(memory);
  else
    munmap(memory, bytes);
}

void preferHeapForBulkMemory() noexcept { fromHeap.store(true, std::memory_order_relaxed); }

}  // namespace qr
