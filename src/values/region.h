// Memory for the objects of one large read. Parsing a big property list makes
// hundreds of thousands of small objects that are kept, and later freed,
// together. Taken one after another from a few large runs of filled pages,
// they cost neither a heap block nor a page fault apiece. The pages go back
// when the last object taken from them is freed, so one object kept for long
// keeps its whole region: open a region only for a read large enough to gain.
#pragma once

#include <cstddef>

namespace qr {

class Region;

// Where a region takes its runs of memory, of a few hundred KiB to some MiB,
// and gives them back. take() gives null when there is none. A region keeps
// a reference to its source until its last object goes: make it static.
struct RunSource {
  void* (*take)(size_t bytes) noexcept;
  void (*giveBack)(void* memory, size_t bytes) noexcept;
};
// The heap, which serves unless the caller knows a better source.
extern const RunSource kHeapRuns;

// While a scope is open, the objects its thread places in blocks (strings,
// immutable arrays and dictionaries) come from its region, and they outlive
// the scope. Scopes nest: the innermost one decides. Close them in the
// reverse order of opening, as their lifetimes in code do.
class RegionScope {
 public:
  // Heap: heap blocks again inside an outer scope, for an object kept by the
  // whole process, which would keep the outer region alive with it.
  // Unchanged: whatever the thread used before.
  enum Source { NewRegion, Heap, Unchanged };
  explicit RegionScope(Source source = NewRegion, const RunSource& runs = kHeapRuns);
  ~RegionScope();
  RegionScope(const RegionScope&) = delete;
  RegionScope& operator=(const RegionScope&) = delete;

 private:
  Region* region_;
  Region* outer_;
};

// Reads of at least this much input gain from a region of their own.
inline constexpr size_t kRegionReadFrom = size_t(256) << 10;

// Regions whose pages have not gone back yet.
size_t regionsInUse() noexcept;

struct ObjectBlock {
  void* memory;
  bool fromRegion;
};
// From the thread's open region, or the heap (throws std::bad_alloc then).
ObjectBlock allocateObjectBlock(size_t bytes);
void freeObjectBlock(void* memory, bool fromRegion) noexcept;

}  // namespace qr
