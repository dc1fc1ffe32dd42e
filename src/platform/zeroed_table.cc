#include "platform/zeroed_table.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace qr {
namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Below this a table comes from the heap: a mapping would cost more than the
// clearing it saves.
constexpr size_t kMappedFrom = size_t(1) << 20;

}  // namespace

ZeroedBlock::ZeroedBlock(size_t bytes) {
  if (bytes < kMappedFrom) {
    data_ = std::calloc(bytes ? bytes : 1, 1);
    if (!data_) throw std::bad_alloc();
    return;
  }
  // A huge page's worth more, so that the table can start on a boundary.
  if (bytes > SIZE_MAX - kHugePage) throw std::bad_alloc();
  mappedSize_ = bytes + kHugePage;
  mapped_ = mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped_ == MAP_FAILED) {
    mapped_ = nullptr;
    throw std::bad_alloc();
  }
  auto begin = (reinterpret_cast<uintptr_t>(mapped_) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  data_ = reinterpret_cast<void*>(begin);
  madvise(data_, bytes, MADV_HUGEPAGE);  // a hint: without it the table still works
}

ZeroedBlock::~ZeroedBlock() {
  if (mapped_)
    munmap(mapped_, mappedSize_);
  else
    std::free(data_);
}

}  // namespace qr
