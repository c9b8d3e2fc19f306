// Listing a block's header: every key once, in the block's order, continued values joined,
// the general block's keys behind the block's own (which win), nothing reserved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ixaio.h"
#include "test_support.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

void collect(const char* key, const char* value, void* user) {
  static_cast<Pairs*>(user)->emplace_back(key, value);
}

TEST(IxaioKeys, ListsEveryKeyOnceInTheBlocksOrderWithTheGeneralBlockBehind) {
  test_support::ScopedTempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.file("keys.ixa");
  int err = 0, st = 0;
  ixa_general_block(1);
  ixa_set_max_line_width(40);  // the long value is continued over several keys
  const int s = ixa_open_data_file(name.c_str(), "new", &err, &st);
  ASSERT_GE(s, 0);
  const std::string long_value(150, 'x');
  ASSERT_TRUE(ixa_write_header_string(s, 1, 0, "Beamline", "general", &err, &st));
  ASSERT_TRUE(ixa_write_header_string(s, 1, 0, "Shared", "from general", &err, &st));
  ASSERT_TRUE(ixa_write_header_string(s, 1, 1, "Title", "a", &err, &st));
  ASSERT_TRUE(ixa_write_header_string(s, 1, 1, "Shared", "own", &err, &st));
  ASSERT_TRUE(ixa_write_header_string(s, 1, 1, "Long", long_value.c_str(), &err, &st));
  long dim[] = {2, 2, 1};
  const float data[] = {1.0f, 2.0f};
  ASSERT_TRUE(ixa_write_data(s, 1, 1, dim, data, MFloat, &err, &st));
  ixa_close_data_file(s, &err, &st);
  ixa_general_block(0);
  ixa_set_max_line_width(0);

  const int r = ixa_open_data_file(name.c_str(), "read", &err, &st);
  ASSERT_GE(r, 0);
  Pairs pairs;
  ASSERT_TRUE(ixa_header_keys(r, 1, 1, collect, &pairs, &err, &st));
  EXPECT_EQ(st, 0);
  std::vector<std::string> keys;
  for (const auto& [k, v] : pairs) {
    keys.push_back(k);
    EXPECT_NE(k.rfind("IXA_", 0), 0u) << k;
  }
  const auto at = [&](const std::string& key) {
    for (const auto& [k, v] : pairs)
      if (k == key) return v;
    return std::string("<missing>");
  };
  EXPECT_EQ(at("Long"), long_value);
  EXPECT_EQ(at("Shared"), "own");
  EXPECT_EQ(at("Beamline"), "general");
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "Shared"), 1);
  // The block's keys come before those only the general block holds.
  const auto pos = [&](const char* key) { return std::find(keys.begin(), keys.end(), key); };
  EXPECT_LT(pos("Title"), pos("Beamline"));
  EXPECT_LT(pos("Long"), pos("Beamline"));
  // A block that is not there.
  Pairs none;
  EXPECT_FALSE(ixa_header_keys(r, 7, 1, collect, &none, &err, &st));
  EXPECT_EQ(err, CouldNotFindHeader);
  EXPECT_TRUE(none.empty());
  ixa_close_data_file(r, &err, &st);
}

}  // namespace
