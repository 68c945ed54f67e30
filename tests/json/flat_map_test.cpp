// Objects of parsed documents kept in one sorted vector must behave as a std::map does
// when code changes them member by member: inserted out of order, replaced, erased one
// at a time or in ranges, looked up. Each step is mirrored on a std::map and the two
// compared in full.
#include "json/flat_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/strict.h"

namespace vexa::json {
namespace {

std::string listing(const Value& object) {
  std::string out;
  for (auto it = object.begin(); it != object.end(); ++it) out += it.key() + "=" + it.value().dump() + " ";
  return out;
}

std::string listing(const std::map<std::string, int>& map) {
  std::string out;
  for (const auto& [key, value] : map) out += key + "=" + std::to_string(value) + " ";
  return out;
}

TEST(FlatMap, ChangedMemberByMemberItStaysAsAMapWouldBe) {
  std::mt19937 random(7);
  Value object = Value::object();
  std::map<std::string, int> expected;
  // Long keys, so that moving members about moves heap-held text too.
  auto key_of = [](int n) { return std::string(n % 3 ? 1 : 40, static_cast<char>('a' + n % 26)) + std::to_string(n); };
  for (int step = 0; step < 3000; ++step) {
    const int n = static_cast<int>(random() % 60);
    const std::string key = key_of(n);
    switch (random() % 5) {
      case 0:
      case 1:
        object[key] = step;
        expected[key] = step;
        break;
      case 2:
        object.emplace(key, step);
        expected.emplace(key, step);
        break;
      case 3:
        EXPECT_EQ(object.erase(key), expected.erase(key)) << key;
        break;
      default: {
        // A range from a member on, a few members long.
        auto& members = object.get_ref<Value::object_t&>();
        auto first = members.find(key);
        auto mirror = expected.find(key);
        ASSERT_EQ(first == members.end(), mirror == expected.end());
        if (first == members.end()) break;
        auto last = first;
        auto mirror_last = mirror;
        for (int i = 0; i < 3 && last != members.end(); ++i, ++last, ++mirror_last) {
        }
        members.erase(first, last);
        expected.erase(mirror, mirror_last);
      }
    }
    ASSERT_EQ(listing(object), listing(expected)) << "step " << step;
    const std::string probe = key_of(static_cast<int>(random() % 60));
    ASSERT_EQ(object.contains(probe), expected.contains(probe)) << probe;
    if (expected.contains(probe)) {
      ASSERT_EQ(object.at(probe).get<int>(), expected.at(probe)) << probe;
    }
  }
}

}  // namespace
}  // namespace vexa::json
