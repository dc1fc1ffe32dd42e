#include "platform/zeroed_table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "platform/huge_pages.h"

namespace qr {
namespace {

// Below this a table comes from the heap: a mapping would cost more than the
// clearing it saves.
constexpr size_t kMappedFrom = size_t(1) << 20;

}  // namespace

ZeroedBlock::ZeroedBlock(size_t bytes) : size_(bytes), mapped_(bytes >= kMappedFrom) {
  if (!mapped_) {
    data_ = std::calloc(bytes ? bytes : 1, 1);
    if (!data_) throw std::bad_alloc();
    return;
  }
  data_ = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data_ == MAP_FAILED) throw std::bad_alloc();
  adviseHugePages(data_, bytes);
}

ZeroedBlock::~ZeroedBlock() {
  if (mapped_)
    munmap(data_, size_);
  else
    std::free(data_);
}

}  // namespace qr
