// Heap settings for a program that runs briefly and builds some megabytes of
// trees. Where every first touch of a page traps (virtual machines), page
// faults were half of a warm cachewright run's system time.
#pragma once

#include <cstddef>

struct stat;

namespace qr {

// Keeps freed memory for reuse rather than handing it back to be faulted in
// again, grows the heap in one step, asks for huge pages behind it, and has
// bulk memory (bulk_memory.h) taken from it. Call it first thing in main(),
// before other threads exist. Harmless where the allocator is not glibc's or
// huge pages are off: the settings are then ignored.
void tuneHeapForShortRun();

// Has the tuned heap's next `bytes` of fresh memory put in place in one go,
// for a caller about to fill about that much (reading and parsing a large
// file). Where each first touch of a page traps on its own (virtual
// machines), that costs a fraction of faulting the pages in one by one.
// Does nothing unless tuneHeapForShortRun() was called.
void prefaultHeap(size_t bytes) noexcept;
// The same for `times` the size of the regular file open at fd, when it has
// one: by default twice, for a property list's bytes and the values parsed
// from them, which take about as much again.
void prefaultHeapForFile(int fd, size_t times = 2) noexcept;
// The same for a file already stat'ed.
void prefaultHeapForFile(const struct stat& st, size_t times = 2) noexcept;

}  // namespace qr
