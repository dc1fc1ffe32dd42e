// Stamps keep times as one count of nanoseconds in the store: the count must
// come back as the same time, in the form every timespec reader expects.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "platform/file_stamp.h"
#include "support/temp_dir.h"

using namespace qr;
using qrtest::TempDir;
using qrtest::writeText;

TEST(FileStamp, NanosecondCountsComeBackAsNormalTimes) {
  // clang-format off
  const int64_t counts[] = {0, 1, 999'999'999, 1'000'000'000, 1'796'596'708'954'117'292, -1,
                            -999'999'999, -1'000'000'001, INT64_MAX, -9'000'000'000'000'000'000};
  // clang-format on
  for (int64_t count : counts) {
    timespec t = fromNanoseconds(count);
    EXPECT_TRUE(t.tv_nsec >= 0 && t.tv_nsec < 1'000'000'000) << count;
    EXPECT_EQ(nanoseconds(t), count);
  }
}

// Below a held directory, a path is stat'ed from the directory that was open,
// even once another stands at its name; any other path, including a sibling
// whose name merely begins with the directory's, is stat'ed as it reads.
TEST(FileStamp, PathsBelowAHeldDirectoryAreStatedFromIt) {
  TempDir temp;
  const std::string dir = temp.path() + "/held", sibling = temp.path() + "/heldx";
  for (const std::string& d : {dir, sibling}) std::filesystem::create_directories(d + "/sub");
  writeText(dir + "/sub/file", "held");
  writeText(sibling + "/sub/file", "the sibling's");
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  StatFromDirectory base(dir + "/", fd);
  std::filesystem::rename(dir, temp.path() + "/moved");
  std::filesystem::create_directories(dir);
  writeText(dir + "/file", "new");

  struct Case {
    std::string path;
    off_t size;  // -1: no file
  };
  const Case cases[] = {
      {dir + "/sub/file", 4},       // the held directory's file, though moved
      {dir + "//sub/file", 4},      // the same
      {dir + "/file", -1},          // only the new directory has it
      {sibling + "/sub/file", 13},  // a sibling is not below
      {dir + "/", 0},               // the directory itself is stat'ed by name: the new one
  };
  for (const Case& c : cases) {
    std::optional<FileStamp> stamp = FileStamp::of(c.path);
    ASSERT_EQ(stamp.has_value(), c.size >= 0) << c.path;
    if (!stamp) continue;
    if (stamp->isRegularFile())
      EXPECT_EQ(stamp->size, c.size) << c.path;
    else
      EXPECT_EQ(stamp->inode, FileStamp::of(dir)->inode) << c.path;
  }
  {
    // The innermost holds while it lives; the outer one is back after it.
    StatFromDirectory inner(temp.path(), fd);
    EXPECT_FALSE(FileStamp::of(dir + "/sub/file"));  // "held/sub/file" below the moved one
  }
  EXPECT_TRUE(FileStamp::of(dir + "/sub/file"));
  close(fd);
}
