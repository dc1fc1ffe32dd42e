// Runs of memory for regions (values/region.h), which their owner fills from
// start to end at once. Where every first touch of a page traps (virtual
// machines), taking all of a run's pages in one call costs about a quarter
// less than faulting them in one at a time.
#pragma once

#include "values/region.h"

namespace qr {

// Runs mapped with their pages in place; the heap instead once
// preferHeapForBulkMemory() was called, and in builds under AddressSanitizer,
// whose leak check looks for pointers in the heap only.
const RunSource& bulkMemoryRuns() noexcept;
// For a heap tuned to keep and reuse its memory on huge pages
// (short_run_memory.h), which serves better than fresh pages.
void preferHeapForBulkMemory() noexcept;

}  // namespace qr
