/*
 * Builds stamps from stat results and compares them field by field, with times as single
 * nanosecond counts. A thread-local pointer chains each thread's live StatFromDirectory objects: a
 * constructor makes itself the innermost and its destructor restores the one it found, so they
 * must end in reverse order of creation. FileStamp::of(path) stats from the innermost one when the
 * path lies below it. readStampedFile takes the stamp and the bytes from one descriptor.
 */
#include "platform/file_stamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qr {
namespace {

thread_local StatFromDirectory* tInnermostBase = nullptr;

// Wider than the coarsest file-system timestamps (FAT keeps two seconds).
constexpr int64_t kRacyWindowNs = 3'000'000'000;

// Reads to the end of file; none on an error or when the file grew past maxSize
// while being read.
std::optional<std::string> readAtMost(int fd, size_t expected, size_t maxSize) {
  std::string bytes;
  bytes.reserve(expected);
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    if (bytes.size() + size_t(n) > maxSize) return std::nullopt;
    bytes.append(buf, size_t(n));
  }
}

}  // namespace

int64_t nanoseconds(const timespec& t) noexcept {
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Division truncates toward zero, so negative counts borrow a second: -1 ns gives 0 s and -1 ns,
// corrected to -1 s and 999999999 ns.
timespec fromNanoseconds(int64_t ns) noexcept {
  timespec t{};
  t.tv_sec = ns / 1'000'000'000;
  t.tv_nsec = ns % 1'000'000'000;
  if (t.tv_nsec < 0) {
    t.tv_nsec += 1'000'000'000;
    --t.tv_sec;
  }
  return t;
}

FileStamp FileStamp::of(const struct stat& st) noexcept {
  FileStamp s;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.mode = st.st_mode;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

std::optional<FileStamp> FileStamp::of(const std::string& path) noexcept {
  struct stat st;
  const StatFromDirectory* base = tInnermostBase;
  const char* rest = base ? base->below(path) : nullptr;
  int rc = rest ? ::fstatat(base->fd(), rest, &st, 0) : ::stat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return of(st);
}

StatFromDirectory::StatFromDirectory(std::string_view dir, int fd)
    : dir_(dir), fd_(fd), outer_(tInnermostBase) {
  while (!dir_.empty() && dir_.back() == '/') dir_.pop_back();  // "/" is then never used
  tInnermostBase = this;
}

StatFromDirectory::~StatFromDirectory() { tInnermostBase = outer_; }

// For dir /a/b, the path /a/b//c gives c. Both /a/b and /a/b/ name dir itself and give null, so
// the full path is stat'ed.
const char* StatFromDirectory::below(const std::string& path) const noexcept {
  // "dir/x", never "dirx" (path[size()] is the terminator, never '/'); extra
  // slashes after dir are the kernel's to skip.
  if (dir_.empty() || !path.starts_with(dir_) || path[dir_.size()] != '/') return nullptr;
  size_t rest = path.find_first_not_of('/', dir_.size());
  return rest == std::string::npos ? nullptr : path.c_str() + rest;
}

// A failing clock counts as racy. A modification time ahead of the clock gives a negative
// difference, which is racy too.
bool FileStamp::isRacy() const noexcept {
  timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
  return nanoseconds(now) - nanoseconds(modified) < kRacyWindowNs;
}

bool FileStamp::operator==(const FileStamp& o) const noexcept {
  return device == o.device && inode == o.inode && size == o.size && mode == o.mode &&
         nanoseconds(modified) == nanoseconds(o.modified) &&
         nanoseconds(changed) == nanoseconds(o.changed);
}

StampedFile readStampedFile(const std::string& path, size_t maxSize) {
  StampedFile result;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return result;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return result;
  }
  result.stamp = FileStamp::of(st);
  if (S_ISREG(st.st_mode) && st.st_size >= 0 && size_t(st.st_size) <= maxSize) {
    result.bytes = readAtMost(fd, size_t(st.st_size), maxSize);
  }
  ::close(fd);
  return result;
}

}  // namespace qr
