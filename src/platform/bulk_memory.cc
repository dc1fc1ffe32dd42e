#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <atomic>

#include "values/address_sanitizer.h"

namespace qr {
namespace {

const RunSource kMappedRuns = {
    [](size_t bytes) noexcept -> void* {
      void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
      return p == MAP_FAILED ? nullptr : p;
    },
    [](void* memory, size_t bytes) noexcept { munmap(memory, bytes); },
};

#ifdef QUARRIN_ASAN
std::atomic<bool> preferHeap{true};
#else
std::atomic<bool> preferHeap{false};
#endif

}  // namespace

// Each region keeps the source it started with, so a run always goes back
// the way it came, whenever the preference changes.
const RunSource& bulkMemoryRuns() noexcept {
  return preferHeap.load(std::memory_order_relaxed) ? kHeapRuns : kMappedRuns;
}

void preferHeapForBulkMemory() noexcept { preferHeap.store(true, std::memory_order_relaxed); }

}  // namespace qr
