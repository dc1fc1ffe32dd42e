// Prefaulting is a hint with one visible effect: memory the tuned heap hands
// out next is already in place before anyone touches it. Each case runs in a
// child of its own, as tuning changes the whole process's heap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/huge_pages.h"
#include "platform/short_run_memory.h"
#include "support/temp_dir.h"
#include "values/address_sanitizer.h"

namespace {

// Whether every whole page of the block is resident, none having been touched.
bool resident(const void* block, size_t size) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  std::vector<unsigned char> pages((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) std::abort();
  for (unsigned char p : pages)
    if (!(p & 1)) return false;
  return true;
}

bool populateSupported() {
  void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool ok = p != MAP_FAILED && madvise(p, 4096, MADV_POPULATE_WRITE) == 0;
  if (p != MAP_FAILED) munmap(p, 4096);
  return ok;
}

// The VmFlags line of the mapping that holds p.
std::string vmFlagsOf(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  std::ifstream smaps("/proc/self/smaps");
  bool holds = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long from, to;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2)
      holds = from <= at && at < to;
    else if (holds && line.rfind("VmFlags:", 0) == 0)
      return line + ' ';
  }
  return "";
}

}  // namespace

TEST(ShortRunMemory, ThePrefaultedHeapHandsOutMemoryAlreadyInPlace) {
#ifdef QUARRIN_ASAN
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks aside";
#endif
  if (!populateSupported()) GTEST_SKIP() << "this kernel cannot populate memory on request";
  constexpr size_t kMiB = size_t(1) << 20;
  // Asked for directly, or for twice a file's size: the file's or a pipe's,
  // whose size is not known.
  enum class Ask { Bytes, File, Pipe };
  const struct {
    bool tune;
    Ask ask;
    size_t prefault, block;
    bool expected;
  } rows[] = {
      {true, Ask::Bytes, 8 * kMiB, 6 * kMiB, true},
      {true, Ask::Bytes, 40 * kMiB, 36 * kMiB, true},    // more than one step, and past the pad
      {true, Ask::Bytes, 200 * kMiB, 190 * kMiB, true},  // freed, not handed back to the system
      {false, Ask::Bytes, 8 * kMiB, 6 * kMiB, false},    // a heap the program did not tune
      {true, Ask::File, 8 * kMiB, 6 * kMiB, true},
      {true, Ask::Pipe, 8 * kMiB, 6 * kMiB, false},
  };
  qrtest::TempDir temp;
  const std::string file = temp / "input";
  for (const auto& row : rows) {
    EXPECT_EXIT(
        {
          // Small pages only: a huge page comes in whole at its first touch,
          // and its neighbours' being in place would prove nothing.
          prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
          if (row.tune) {
            qr::tuneHeapForShortRun();
          } else {  // blocks from the heap all the same, to be seen untouched there
            mallopt(M_MMAP_THRESHOLD, int(32 * kMiB));
            mallopt(M_TOP_PAD, int(64 * kMiB));
          }
          if (row.ask == Ask::Bytes) {
            qr::prefaultHeap(row.prefault);
          } else {
            int fds[2];
            if (row.ask == Ask::File) {
              fds[0] = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
              if (fds[0] < 0 || ftruncate(fds[0], off_t(row.prefault / 2)) != 0) std::_Exit(2);
            } else if (pipe(fds) != 0) {
              std::_Exit(2);
            }
            qr::prefaultHeapForFile(fds[0], 2);
          }
          // Several blocks, as a parse takes its memory in pieces.
          std::vector<void*> blocks;
          bool all = true;
          for (size_t taken = 0; taken < row.block; taken += kMiB / 2) {
            blocks.push_back(std::malloc(kMiB / 2));
            all = all && resident(blocks.back(), kMiB / 2);
          }
          std::_Exit(all == row.expected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << row.tune << " " << int(row.ask) << " " << row.prefault << " " << row.block;
  }
}

// The heap's head, below its first 2 MiB boundary, cannot come in huge pages:
// after tuning, fresh memory starts at that boundary, where they are asked for.
TEST(ShortRunMemory, TheTunedHeapHandsOutMemoryFromAHugePageBoundary) {
#ifdef QUARRIN_ASAN
  GTEST_SKIP() << "AddressSanitizer's allocator keeps freed blocks aside";
#endif
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
    GTEST_SKIP() << "this kernel has no huge pages for the heap";
  constexpr uintptr_t kHugePage = qr::kHugePageSize;
  EXPECT_EXIT(
      {
        qr::tuneHeapForShortRun();
        void* fresh = std::malloc(2 * kHugePage);
        bool advised = vmFlagsOf(fresh).find(" hg ") != std::string::npos;
        std::_Exit(reinterpret_cast<uintptr_t>(fresh) % kHugePage == 0 && advised ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
