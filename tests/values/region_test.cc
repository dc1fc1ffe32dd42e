// Regions: objects outlive the scope that placed them, and a region's pages go
// back with the last of its objects, whichever thread frees it. Reads in a
// region are checked on random trees in tests/plist/.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "values/array.h"
#include "values/dictionary.h"
#include "values/region.h"
#include "values/string.h"

using namespace qr;

TEST(Region, PagesGoBackWithTheLastObjectTakenFromThem) {
  const std::string big(100 * 1024, 'b');  // larger than a region lends
  struct Case {
    const char* what;
    std::function<Ref<Object>()> kept;  // built inside the scope
    bool holdsRegion;
  };
  const Case cases[] = {
      {"nothing", [] { return Ref<Object>(); }, false},
      {"a string", [] { return Ref<Object>(String::make("kept")); }, true},
      {"a dictionary",
       [] {
         return Ref<Object>(Dictionary::build({{String::make("k"), String::make("v")}}));
       },
       true},
      {"an array of a heap string",
       [&] {
         Ref<Object> s = String::make(big);
         return Ref<Object>(Array::build(std::vector<Ref<Object>>{s}));
       },
       true},
      {"a heap string", [&] { return Ref<Object>(String::make(big)); }, false},
      {"a string placed under a heap scope",
       [] {
         RegionScope heap(RegionScope::Heap);
         return Ref<Object>(String::make("kept for good"));
       },
       false},
  };
  const size_t before = regionsInUse();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<Object> kept;
    {
      RegionScope region;
      Ref<Object> dropped = Array::build(std::vector<Ref<Object>>{String::make("x")});
      kept = c.kept();
      EXPECT_EQ(regionsInUse(), before + 1);
    }
    EXPECT_EQ(regionsInUse(), before + (c.holdsRegion ? 1 : 0));
    std::thread([k = std::move(kept)]() mutable { k = nullptr; }).join();
    EXPECT_EQ(regionsInUse(), before);
  }
}
