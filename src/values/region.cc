#include "values/region.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "values/address_sanitizer.h"

namespace qr {
namespace {

constexpr size_t kFirstRun = size_t(256) << 10;
constexpr size_t kLargestRun = size_t(4) << 20;
// A larger block would leave too much of a run unused: the heap takes it.
constexpr size_t kLargestBlock = size_t(64) << 10;
constexpr size_t kAlign = alignof(void*);

struct Header {
  Region* region;
#ifdef QUARRIN_ASAN
  size_t size;  // of the whole block
#endif
};
constexpr size_t kHeader = sizeof(Header);

// Under the sanitizer all of a run is poisoned but the objects in use, so that
// a region hides neither a use after free nor a write past an object's end.
#ifdef QUARRIN_ASAN
void expose(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
void hide(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
#else
void expose(void*, size_t) {}
void hide(void*, size_t) {}
#endif

std::atomic<size_t> liveRegions{0};

}  // namespace

class Region {
 public:
  explicit Region(const RunSource& runs) : source_(runs) {
    liveRegions.fetch_add(1, std::memory_order_relaxed);
  }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;

  // Null when the heap should take the block instead.
  void* take(size_t bytes) noexcept {
    if (bytes > kLargestBlock) return nullptr;
    size_t need = kHeader + ((bytes + kAlign - 1) & ~(kAlign - 1));
    if (size_t(end_ - next_) < need && !addRun()) return nullptr;
    char* block = next_;
    next_ += need;
    ++taken_;
    expose(block, kHeader);
    auto* header = new (block) Header{};
    header->region = this;
#ifdef QUARRIN_ASAN
    header->size = need;
#endif
    hide(header, kHeader);
    expose(block + kHeader, bytes);
    return block + kHeader;
  }

  static void giveBack(void* memory) noexcept {
    auto* header = reinterpret_cast<Header*>(static_cast<char*>(memory) - kHeader);
    expose(header, kHeader);
    Region* region = header->region;
#ifdef QUARRIN_ASAN
    hide(header, header->size);
#endif
    region->drop(1);
  }

  // The scope is over: from now on only its objects keep it.
  void close() noexcept { drop(kOpen - int64_t(taken_)); }

 private:
  struct Run {
    Run* next;
    size_t bytes;
  };
  // Counts down by one per freed block, and by the bias less the blocks taken
  // when the scope closes, so that it reaches zero only once both happened.
  static constexpr int64_t kOpen = int64_t(1) << 62;

  ~Region() {
    for (Run* r = runs_; r;) {
      Run* next = r->next;
      expose(r, r->bytes);
      source_.giveBack(r, r->bytes);
      r = next;
    }
    liveRegions.fetch_sub(1, std::memory_order_relaxed);
  }

  void drop(int64_t n) noexcept {
    if (live_.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }

  bool addRun() noexcept {
    size_t bytes = nextRun_;
    void* pages = source_.take(bytes);
    if (!pages) return false;
    nextRun_ = std::min(2 * nextRun_, kLargestRun);
    runs_ = new (pages) Run{runs_, bytes};
    next_ = static_cast<char*>(pages) + sizeof(Run);
    end_ = static_cast<char*>(pages) + bytes;
    hide(next_, size_t(end_ - next_));
    return true;
  }

  const RunSource& source_;
  Run* runs_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  size_t nextRun_ = kFirstRun;
  int64_t taken_ = 0;  // only the scope's thread takes
  std::atomic<int64_t> live_{kOpen};
};

namespace {
// Initial-exec: every block allocation reads it, and the library is linked,
// not loaded late.
__attribute__((tls_model("initial-exec"))) thread_local Region* openRegion = nullptr;
}  // namespace

RegionScope::RegionScope(Source source, const RunSource& runs)
    : region_(nullptr), outer_(openRegion) {
  if (source == NewRegion) region_ = new Region(runs);
  if (source != Unchanged) openRegion = region_;
}

RegionScope::~RegionScope() {
  openRegion = outer_;
  if (region_) region_->close();
}

const RunSource kHeapRuns = {
    [](size_t bytes) noexcept { return std::malloc(bytes); },
    [](void* memory, size_t) noexcept { std::free(memory); },
};

size_t regionsInUse() noexcept { return liveRegions.load(std::memory_order_relaxed); }

ObjectBlock allocateObjectBlock(size_t bytes) {
  if (Region* region = openRegion)
    if (void* memory = region->take(bytes)) return {memory, true};
  return {::operator new(bytes), false};
}

void freeObjectBlock(void* memory, bool fromRegion) noexcept {
  if (fromRegion)
    Region::giveBack(memory);
  else
    ::operator delete(memory);
}

}  // namespace qr
