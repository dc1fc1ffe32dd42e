#include "platform/short_run_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "platform/bulk_memory.h"
#include "platform/huge_pages.h"

namespace qr {
namespace {

constexpr size_t kMiB = size_t(1) << 20;
// Blocks this large and larger would be mapped on their own, not taken from the heap.
constexpr size_t kMmapThreshold = 32 * kMiB;
// The most prefaultHeap() puts in place at once.
constexpr size_t kMostPrefaulted = 256 * kMiB;

std::atomic<bool> gTuned{false};

// Memory below the heap's first 2 MiB boundary cannot come in huge pages, and
// where small pages are slow to touch the first time (virtual machines), the
// megabytes a run reads and builds there cost far more than above it. A block
// over that head, kept for the whole run, has the run's memory begin at the
// boundary. It is address space only: its pages are never touched.
void keepHeapHeadAside(uintptr_t top) {
  constexpr size_t kChunkHeader = 2 * sizeof(size_t);
  const uintptr_t boundary = (top + kHugePageSize - 1) & ~(kHugePageSize - 1);
  if (boundary - top <= kChunkHeader) return;
  void* head = std::malloc(boundary - top - kChunkHeader);
  // Taken from anywhere else it would set nothing aside.
  if (head && reinterpret_cast<uintptr_t>(head) != top) std::free(head);
}

}  // namespace

void tuneHeapForShortRun() {
  constexpr size_t kPad = 64 * kMiB;  // address space only: pages come when touched
  // Memory put in place ahead and freed is kept, not handed back only to be
  // faulted in again by the parse it was put there for.
  mallopt(M_TRIM_THRESHOLD, int(kMostPrefaulted + 2 * kPad));
  mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));  // the most glibc allows
  mallopt(M_TOP_PAD, int(kPad));
  preferHeapForBulkMemory();
  // A block larger than what is left at the top makes the heap grow now, by
  // the block and the pad; freed, it stays there for the run to use.
  void* block = std::malloc(16 * kMiB);
  if (!block) return;
  auto begin = reinterpret_cast<uintptr_t>(block);
  auto end = reinterpret_cast<uintptr_t>(sbrk(0));
  // Only when the block came from the program break's heap.
  const bool fromBreak = end >= begin && end - begin <= 2 * (16 * kMiB + kPad);
  if (fromBreak) adviseHugePages(block, end - begin);
  std::free(block);
  if (fromBreak) keepHeapHeadAside(begin);
  gTuned.store(true, std::memory_order_relaxed);
}

void prefaultHeap(size_t bytes) noexcept {
  constexpr size_t kSmallest = 64 * 1024;  // a few pages fault in soon enough
  constexpr size_t kStep = kMmapThreshold / 2;
  if (!gTuned.load(std::memory_order_relaxed) || bytes < kSmallest) return;
  // Blocks taken in turn come from the top of the heap, one after another;
  // freed, they go back to it, and the next allocations reuse them in order.
  static_assert(kMostPrefaulted % kStep == 0);
  void* blocks[kMostPrefaulted / kStep];
  size_t taken = 0;
  for (size_t left = std::min(bytes, kMostPrefaulted); left > 0;) {
    size_t size = std::min(left, kStep);
    void* block = std::malloc(size);
    if (!block) break;
    blocks[taken++] = block;
    left -= size;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    // Only a hint: kernels before 5.14 refuse it, and the pages then come as touched.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
  while (taken > 0) std::free(blocks[--taken]);
}

void prefaultHeapForFile(const struct stat& st, size_t times) noexcept {
  if (S_ISREG(st.st_mode) && st.st_size > 0) prefaultHeap(times * size_t(st.st_size));
}

void prefaultHeapForFile(int fd, size_t times) noexcept {
  struct stat st;
  if (gTuned.load(std::memory_order_relaxed) && fstat(fd, &st) == 0) prefaultHeapForFile(st, times);
}

}  // namespace qr
