// Libraries opened on first use: a table comes whole or not at all, with
// one line saying why, and the image libraries stay unloaded until an image
// is read or written.
#include "platform/lazy_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log.h"

using namespace qr;

namespace {

struct Strings {
  decltype(&::strlen) strlen = nullptr;
  decltype(&::strcmp) strcmp = nullptr;
};

}  // namespace

TEST(LazyLibrary, BindsEveryFunctionOrGivesNoTableAndSaysWhatIsMissing) {
  struct Row {
    const char* soname;
    const char* second;
    const char* said;  // the start of the one line logged; none when bound
  };
  const Row rows[] = {
      {"libc.so.6", "strcmp", nullptr},
      {"libc.so.6", "qr_no_such_function", "libc.so.6 has no function qr_no_such_function"},
      {"libqr-no-such-library.so.0", "strcmp", "Cannot load libqr-no-such-library.so.0: "},
  };
  std::vector<std::string> logged;
  LogSink previous = setLogSink([&](std::string_view line) { logged.emplace_back(line); });
  for (const Row& row : rows) {
    logged.clear();
    const Strings* table = bindLibrary<Strings>(row.soname, [&](LibraryBinder& bind, Strings& t) {
      bind.bind("strlen", t.strlen);
      bind.bind(row.second, t.strcmp);
    });
    if (!row.said) {
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->strlen("four"), 4u);
      EXPECT_EQ(table->strcmp("b", "a"), ::strcmp("b", "a"));
      EXPECT_TRUE(logged.empty());
      delete table;
      continue;
    }
    EXPECT_EQ(table, nullptr) << row.soname << " " << row.second;
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind(row.said, 0), 0u) << logged[0];
  }
  setLogSink(previous);
}

TEST(LazyLibrary, TheImageLibrariesAreNotLoadedWithOurs) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  ASSERT_NE(text.str().find("libquarrin"), std::string::npos);
  for (const char* name : {"libtiff", "libpng", "libjpeg"})
    EXPECT_EQ(text.str().find(name), std::string::npos) << name;
}
