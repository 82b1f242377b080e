// The frozen layout of a schema's entries: what tracing reads of each entry.
#include "jcover/keyword_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "jcover/keyword_entries.h"
#include "jcover/keyword_walk.h"
#include "json/pointer.h"
#include "test_support.h"

namespace vt::jcover {
namespace {

using jsonschema::Draft;

using test_support::parse_json;

// Every "enum" and "type" entry of a layout knows the array it names in the schema (none where it
// names no array) and the entry of each member, wherever it sits: under escaped keys, array
// items, combinators, a property itself named "type", an empty "enum".
TEST(KeywordLayoutMembers, EveryEnumAndTypeArrayIsLinkedToItsMembers) {
  const json::Value schema = parse_json(R"({
    "type": ["object", "null"],
    "properties": {
      "type": {"enum": ["a", "b"], "type": "string"},
      "a/b~c": {"type": ["integer", "string"], "enum": [1, "x", null]},
      "list": {"type": "array", "items": [{"enum": [true]}, {"anyOf": [{"type": ["number"]}, {"enum": []}]}]},
      "deep": {"properties": {"d": {"properties": {"e": {"type": ["boolean", "integer"]}}}}}
    }
  })");
  KeywordEntries entries;
  ASSERT_FALSE(fill_keyword_map(schema, Draft::draft2020_12, entries).has_value());
  const auto layout = KeywordLayout::build(entries, schema, nullptr);
  std::size_t arrays = 0;
  for (std::size_t i = 0; i < layout->size(); ++i) {
    const std::string_view& pointer = layout->pointer(i);
    const bool named = pointer.ends_with("/enum") || pointer.ends_with("/type");
    const json::Value* value = named ? json::resolve_pointer(schema, pointer) : nullptr;
    if (value == nullptr || !value->is_array()) {
      EXPECT_EQ(layout->members(i), nullptr) << pointer;
      EXPECT_TRUE(layout->member_entries(i).empty()) << pointer;
      continue;
    }
    ++arrays;
    // The layout holds its own copy of the schema: the same members, in order.
    ASSERT_NE(layout->members(i), nullptr) << pointer;
    EXPECT_EQ(json::Value::array(*layout->members(i)), *value) << pointer;
    EXPECT_EQ(layout->is_enum(i), pointer.ends_with("/enum")) << pointer;
    ASSERT_EQ(layout->member_entries(i).size(), value->size()) << pointer;
    for (std::size_t m = 0; m < value->size(); ++m) {
      EXPECT_EQ(layout->member_entries(i)[m], layout->find(std::string(pointer) + "/" + std::to_string(m)))
          << pointer << " " << m;
      EXPECT_NE(layout->member_entries(i)[m], KeywordLayout::kNone) << pointer << " " << m;
    }
  }
  EXPECT_EQ(arrays, 8u);
}

}  // namespace
}  // namespace vt::jcover
