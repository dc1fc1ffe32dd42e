// Memory that its owner fills from start to end at once, in pieces of a few
// hundred KiB to some MiB. Where every first touch of a page traps (virtual
// machines), taking all of a piece's pages in one call costs about a quarter
// less than faulting them in one at a time.
#pragma once

#include <cstddef>

namespace qr {

// Zero-filled from the kernel with its pages in place, or from the heap once
// preferHeapForBulkMemory() was called; null when there is none.
void* takeBulkMemory(size_t bytes) noexcept;
// With the size it was taken with.
void giveBackBulkMemory(void* memory, size_t bytes) noexcept;
// For a heap tuned to keep and reuse its memory on huge pages
// (short_run_memory.h), which serves better than fresh pages. Call it before
// any bulk memory is taken.
void preferHeapForBulkMemory() noexcept;

}  // namespace qr
