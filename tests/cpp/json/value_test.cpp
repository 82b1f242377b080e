#include "json/value.h"

#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace vt::json {
namespace {

std::vector<std::string> keys(const Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.as_object()) out.push_back(m.first);
  return out;
}

TEST(JsonValue, TypesAndAccessors) {
  EXPECT_EQ(Value().type(), Type::null);
  EXPECT_TRUE(Value::boolean(true).as_bool());
  EXPECT_EQ(Value::number(std::int64_t{-42}).number_text(), "-42");
  EXPECT_EQ(Value::number(std::numeric_limits<std::uint64_t>::max()).number_text(), "18446744073709551615");
  EXPECT_EQ(Value::number("1.50").number_text(), "1.50");
  EXPECT_EQ(Value::string("s").as_string(), "s");
  EXPECT_EQ(Value::array({Value(), Value()}).size(), 2u);
  EXPECT_EQ(Value::string("abc").size(), 0u);
}

TEST(JsonValue, NumberFromDoubleUsesShortestTextAndNullForNonFinite) {
  EXPECT_EQ(Value::number_from_double(5).number_text(), "5.0");
  EXPECT_EQ(Value::number_from_double(1.5).number_text(), "1.5");
  EXPECT_EQ(Value::number_from_double(1e300).number_text(), "1e300");
  EXPECT_TRUE(Value::number_from_double(std::nan("")).is_null());
  EXPECT_TRUE(Value::number_from_double(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_TRUE(Value::number_from_double(-std::numeric_limits<double>::infinity()).is_null());
}

TEST(JsonValue, ObjectsAreSortedWithLastDuplicateWinning) {
  struct Case {
    Object members;
    std::vector<std::string> keys;
    std::string winner_of_b;  // the string value under "b"
  };
  const std::vector<Case> cases = {
      {{{"b", Value::string("1")}, {"a", Value()}}, {"a", "b"}, "1"},
      {{{"b", Value::string("1")}, {"a", Value()}, {"b", Value::string("2")}}, {"a", "b"}, "2"},
      {{{"b", Value::string("1")}, {"b", Value::string("2")}, {"b", Value::string("3")}}, {"b"}, "3"},
      {{{"a", Value()}, {"b", Value::string("x")}}, {"a", "b"}, "x"},
      // Already in order, or out of it only past the first byte, or by a byte above 0x7F (which
      // sorts after every ASCII byte), or by the empty key.
      {{{"", Value()}, {"a", Value()}, {"ab", Value()}, {"b", Value::string("y")}, {"\xC3", Value()}},
       {"", "a", "ab", "b", "\xC3"},
       "y"},
      {{{"ab", Value()}, {"aa", Value()}, {"b", Value::string("z")}}, {"aa", "ab", "b"}, "z"},
      {{{"\xC3", Value()}, {"b", Value::string("w")}, {"", Value()}}, {"", "b", "\xC3"}, "w"},
  };
  for (const auto& c : cases) {
    Value v = Value::object(c.members);
    EXPECT_EQ(keys(v), c.keys);
    EXPECT_EQ(v.find("b")->as_string(), c.winner_of_b);
  }
  // Past the small-object path: many members, many duplicates, byte-wise order.
  Object many;
  for (int round = 0; round < 3; ++round) {
    for (int i = 40; i-- > 0;) many.emplace_back("k" + std::to_string(i), Value::number(std::int64_t{round}));
  }
  many.emplace_back("K", Value());
  many.emplace_back("\xC3\xA9", Value());
  Value big = Value::object(many);
  ASSERT_EQ(big.size(), 42u);
  EXPECT_EQ(big.as_object().front().first, "K");
  EXPECT_EQ(big.as_object().back().first, "\xC3\xA9");
  for (std::size_t i = 1; i < big.size(); ++i)
    EXPECT_LT(big.as_object()[i - 1].first, big.as_object()[i].first);
  for (const auto& m : big.as_object()) {
    if (m.first[0] == 'k') {
      EXPECT_EQ(m.second.number_text(), "2") << m.first;
    }
  }
}

// Small objects are scanned and larger ones searched: either way every key is found, the empty
// key and bytes above 0x7f included, and keys sharing a length or a first byte are told apart.
TEST(JsonValue, FindTellsApartKeysOfOneLengthOrFirstByte) {
  const std::vector<std::string> keys = {"", "a", "ab", "ac", "b", "\x7f", "\xc3\xa9", "\xc3\xa8"};
  const std::vector<std::string> absent = {"ad", "\xc3", "abc", "c", "\xff"};
  for (std::size_t filler : {0, 20}) {  // eight members, then 28
    Object members;
    for (const std::string& key : keys) members.emplace_back(key, Value::string("v" + key));
    for (std::size_t i = 0; i < filler; ++i) members.emplace_back("f" + std::to_string(i), Value());
    const Value object = Value::object(std::move(members));
    for (const std::string& key : keys) {
      const Value* found = object.find(key);
      ASSERT_NE(found, nullptr) << key << " among " << object.size();
      EXPECT_EQ(found->as_string(), "v" + key);
    }
    for (const std::string& key : absent)
      EXPECT_EQ(object.find(key), nullptr) << key << " among " << object.size();
  }
}

// Keys are compared a word at a time from either end: a key one byte away from a member, at any
// place of any length around the word sizes, is absent, in a small object and in a large one.
TEST(JsonValue, FindSeesEveryByteOfAKey) {
  for (std::size_t length = 1; length <= 24; ++length) {
    std::string key;
    for (std::size_t i = 0; i < length; ++i) key.push_back(static_cast<char>('a' + i % 26));
    for (std::size_t filler : {0, 20}) {
      Object members;
      members.emplace_back(key, Value::boolean(true));
      for (std::size_t i = 0; i < filler; ++i) members.emplace_back("f" + std::to_string(i), Value());
      const Value object = Value::object(std::move(members));
      ASSERT_NE(object.find(key), nullptr) << key;
      for (std::size_t at = 0; at < length; ++at) {
        std::string near = key;
        near[at] = '_';
        EXPECT_EQ(object.find(near), nullptr) << near << " among " << object.size();
      }
      EXPECT_EQ(object.find(key.substr(0, length - 1)), nullptr) << length;
      EXPECT_EQ(object.find(key + "z"), nullptr) << length;
    }
  }
}

TEST(JsonValue, InsertEraseFindKeepOrder) {
  Value v = Value::object();
  v.insert("m", Value::string("1"));
  v.insert("a", Value::string("2"));
  v.insert("z", Value::string("3"));
  v.insert("m", Value::string("4"));
  EXPECT_EQ(keys(v), (std::vector<std::string>{"a", "m", "z"}));
  EXPECT_EQ(v.find("m")->as_string(), "4");
  EXPECT_EQ(v.find("q"), nullptr);
  EXPECT_TRUE(v.erase("a"));
  EXPECT_FALSE(v.erase("a"));
  EXPECT_EQ(keys(v), (std::vector<std::string>{"m", "z"}));
  EXPECT_EQ(Value::string("x").find("x"), nullptr);
  EXPECT_FALSE(Value::string("x").erase("x"));

  Value list = Value::array({Value::boolean(true)});
  ASSERT_NE(list.at(0), nullptr);
  EXPECT_EQ(list.at(1), nullptr);
  EXPECT_EQ(v.at(0), nullptr);
}

TEST(JsonValue, EqualityIsStructuralWithNumbersByText) {
  EXPECT_EQ(Value::number("1.0"), Value::number("1.0"));
  EXPECT_NE(Value::number("1.0"), Value::number("1"));
  EXPECT_NE(Value::string("1"), Value::number("1"));
  EXPECT_NE(Value(), Value::boolean(false));
  EXPECT_EQ(Value::object({{"b", Value()}, {"a", Value()}}), Value::object({{"a", Value()}, {"b", Value()}}));
  EXPECT_NE(Value::array({Value(), Value::boolean(true)}), Value::array({Value::boolean(true), Value()}));
}

// Short number texts live in the value itself, longer ones on the heap: both sides of the boundary
// keep their exact text through copies, moves and comparisons.
TEST(JsonValue, NumberTextsAroundTheInlineLengthSurviveCopiesAndMoves) {
  for (std::string text :
       {"0", "-1", "1.5e10", "1234567", "12345678", "-0.00000000001", "1e-7", "9.99e+100"}) {
    Value made = Value::number(text);
    EXPECT_EQ(made.number_text(), text);
    EXPECT_EQ(Value::number(std::string_view(text)), made);
    Value copy = made;
    EXPECT_EQ(copy.number_text(), text);
    Value moved = std::move(copy);
    EXPECT_EQ(moved.number_text(), text);
    Value assigned = Value::string("x");
    assigned = moved;
    EXPECT_EQ(assigned, made);
    EXPECT_EQ(assigned.type(), Type::number);
    const std::string as_copy = made.number_text();
    EXPECT_EQ(as_copy, text);
  }
  EXPECT_NE(Value::number("1234567"), Value::number("12345670"));
  EXPECT_NE(Value::number("1"), Value::number("1.0"));
}

TEST(JsonValue, DeepCopiesAreIndependent) {
  Value original = Value::object({{"list", Value::array({Value::string("a long string that is not inline"),
                                                         Value::number("123456789012")})},
                                  {"flag", Value::boolean(false)}});
  Value copy = original;
  copy.find("list")->as_array()[0].as_string() = "changed";
  copy.insert("extra", Value());
  EXPECT_EQ(original.find("list")->at(0)->as_string(), "a long string that is not inline");
  EXPECT_EQ(original.size(), 2u);
  EXPECT_FALSE(original.find("flag")->as_bool());
  copy = original;
  EXPECT_EQ(copy, original);
  Value& self = copy;
  copy = self;
  EXPECT_EQ(copy, original);
}

TEST(JsonValue, SharedValuesReadAlikeAndCopyOnWrite) {
  const Value tree = Value::object({{"list", Value::array({Value::string("a long string that is not inline"),
                                                           Value::number("123456789012")})},
                                    {"flag", Value::boolean(true)}});
  // Read through const: a mutable accessor (find included) gives the value its own tree.
  const Value shared = Value::shared(tree);
  ASSERT_TRUE(shared.is_shared());
  EXPECT_TRUE(shared.is_object());
  EXPECT_EQ(shared.type(), Type::object);
  EXPECT_EQ(shared, tree);
  EXPECT_EQ(tree, shared);
  EXPECT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared.find("list")->at(1)->number_text(), "123456789012");
  EXPECT_EQ(Value::shared(shared), shared);

  // Copies hold the same block: the same members at the same addresses.
  const Value copy = shared;
  EXPECT_TRUE(copy.is_shared());
  EXPECT_EQ(&copy.as_object(), &shared.as_object());

  // A change through a copy gives that copy its own tree; the others keep the shared one.
  auto changed = [&](auto change) {
    Value writer = shared;
    change(writer);
    EXPECT_FALSE(writer.is_shared());
    EXPECT_NE(writer, tree);
    EXPECT_EQ(shared, tree);
    EXPECT_EQ(copy, tree);
  };
  changed([](Value& v) { v.find("list")->as_array()[0].as_string() = "changed"; });
  changed([](Value& v) { v.insert("extra", Value()); });
  changed([](Value& v) { v.erase("flag"); });
  changed([](Value& v) { v.as_object().pop_back(); });
  // Nothing to erase: nothing changes, the value stays shared.
  Value reader = shared;
  EXPECT_FALSE(reader.erase("absent"));
  EXPECT_TRUE(reader.is_shared());
  EXPECT_NE(reader.find("flag"), nullptr);
  EXPECT_FALSE(reader.is_shared());

  // One-word values are not boxed for sharing.
  EXPECT_FALSE(Value::shared(Value::number("12")).is_shared());
  EXPECT_FALSE(Value::shared(Value()).is_shared());
  EXPECT_TRUE(Value::shared(Value::string("s")).is_shared());
  EXPECT_EQ(Value::shared(Value::string("s")).as_string(), "s");
  // A shared value nested in a plain one is copied by count, and changed on its own.
  Value outer = Value::object({{"inner", shared}});
  Value outer_copy = outer;
  EXPECT_EQ(&std::as_const(outer_copy).find("inner")->as_object(), &shared.as_object());
  outer_copy.find("inner")->insert("extra", Value());
  EXPECT_EQ(*std::as_const(outer).find("inner"), tree);
  EXPECT_TRUE(std::as_const(outer).find("inner")->is_shared());
}

TEST(JsonValue, SharedValuesAreCopiedAndDroppedFromManyThreads) {
  Value shared =
      Value::shared(Value::object({{"k", Value::array({Value::string("a long string, boxed"), Value()})}}));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        Value copy = shared;
        Value nested = Value::array({copy, copy});
        if (nested.at(1)->find("k")->at(0)->as_string().size() != 20) std::abort();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.find("k")->at(0)->as_string(), "a long string, boxed");
}

// Each thread keeps the blocks it freed for its next values: blocks must pass between threads
// both ways, and values a thread frees after its own cache ended (held by an object of the
// thread that ends later) must still be freed whole.
TEST(JsonValue, BlocksPassBetweenThreadsAndOutliveTheirThread) {
  auto make = [](int seed) {
    Array items;
    for (int i = 0; i < 3000; ++i) {
      items.push_back(Value::object({{"name", Value::string("item number " + std::to_string(seed + i))},
                                     {"n", Value::number("1234567890.5")},
                                     {"tags", Value::array({Value::string("t"), Value()})}}));
    }
    return Value::array(std::move(items));
  };
  auto check = [](const Value& made, int seed) {
    return made.size() == 3000 &&
           made.at(2999)->find("name")->as_string() == "item number " + std::to_string(seed + 2999) &&
           made.at(0)->find("n")->number_text() == "1234567890.5";
  };
  Value from_main = make(0);
  Value from_thread;
  std::thread worker([&] {
    thread_local std::vector<Value> kept_past_the_cache;  // made before the thread's first value
    kept_past_the_cache.reserve(1);
    Value mine = make(1);
    if (!check(from_main, 0)) std::abort();
    from_main = Value();  // the main thread's blocks, freed here
    from_thread = make(2);
    kept_past_the_cache.push_back(std::move(mine));
  });
  worker.join();
  EXPECT_TRUE(from_main.is_null());
  EXPECT_TRUE(check(from_thread, 2));
  for (int round = 0; round < 3; ++round) {
    from_thread = make(round);  // the worker's blocks, freed here
    EXPECT_TRUE(check(from_thread, round));
  }
}

// Element storage freed is kept by size for the next containers: a block handed out again must
// be as large as the one asked for, whatever sizes were freed before it (sizes below, at and
// above the largest kept, grown one element at a time through every capacity on the way).
TEST(JsonValue, ElementStorageOfEverySizeIsReusedWhole) {
  auto label = [](int round, int i, int j) {
    return std::to_string(round) + "/" + std::to_string(i) + "/" + std::to_string(j);
  };
  std::vector<Value> live;
  for (int round = 0; round < 3; ++round) {
    live.clear();  // the last round's storage, kept for this one
    for (int i = 1; i <= 40; ++i) {
      Array items;
      Object members;
      for (int j = 0; j < i; ++j) {
        items.push_back(Value::number(static_cast<std::int64_t>(round * 1000 + i * 100 + j)));
        members.emplace_back(label(round, i, j), Value::boolean(j % 2 == 0));
      }
      live.push_back(Value::array(std::move(items)));
      live.push_back(Value::object(std::move(members)));
    }
    for (int i = 1; i <= 40; ++i) {
      const Value& items = live[static_cast<std::size_t>(2 * (i - 1))];
      const Value& members = live[static_cast<std::size_t>(2 * (i - 1) + 1)];
      ASSERT_EQ(items.size(), static_cast<std::size_t>(i));
      ASSERT_EQ(members.size(), static_cast<std::size_t>(i));
      for (int j = 0; j < i; ++j) {
        EXPECT_EQ(items.at(static_cast<std::size_t>(j))->number_text(),
                  std::to_string(round * 1000 + i * 100 + j));
        const Value* member = members.find(label(round, i, j));
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->as_bool(), j % 2 == 0);
      }
    }
  }
}

TEST(JsonValue, DepthCostsNoStackToCopyOrFree) {
  // Far deeper than a thread's stack could hold one frame per level: copying and freeing must
  // walk the levels without recursing. Arrays and objects alternate, with scalars beside them.
  constexpr int kDepth = 200000;
  Value deep = Value::string("bottom");
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2 == 0) {
      Array items;
      items.push_back(Value::number("1"));
      items.push_back(std::move(deep));
      deep = Value::array(std::move(items));
    } else {
      Object members;
      members.emplace_back("k", std::move(deep));
      members.emplace_back("s", Value::string("side"));
      deep = Value::object(std::move(members));
    }
  }
  Value copy = deep;
  const Value shared = Value::shared(std::as_const(deep));  // copied whole into a block of its own
  const Value whole = Value::copied_whole(deep);
  deep = Value();  // the original goes first: the copies must not share anything with it
  for (const Value* top : {static_cast<const Value*>(&copy), &shared, &whole}) {
    const Value* level = top;
    int depth = 0;
    while (!level->is_string()) {
      level = level->is_array() ? level->at(1) : level->find("k");
      ASSERT_NE(level, nullptr);
      ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(level->as_string(), "bottom");
  }
}

// A value shared, or copied whole, from a value held elsewhere is copied into one block of its
// own: every kind of value, empty containers and long texts (kept outside it) included, from a
// document read (its root shares the document) or from values made one by one, and from a tree
// that holds a shared value (copied by count). The copy outlives its original, reads the same from
// any thread, and a change through one of its holders goes to a tree of that holder's own. A copy
// made whole stands for a tree of its own: it is not shared.
TEST(JsonValue, ValuesSharedOrCopiedWholeReadAsTheirOriginal) {
  const std::string long_text = "a text longer than a string holds inline";
  const Value held_shared = Value::shared(Value::object({{"in", Value::string(long_text)}}));
  struct Case {
    const char* name;
    Value original;
  };
  std::vector<Case> cases;
  const char* const read_text = R"({"a": [1, 12345678901, "s", "a text longer than a string holds inline",
      {}, [], null, true, {"a key longer than a string holds inline": {"x": []}}], "b": {"c": -0.5e-10}})";
  cases.push_back({"read", parse_json_text(read_text).value()});
  // A document's inner value: its copies are trees of their own, out of the document's arena.
  cases.push_back({"inside a document", Value(*parse_json_text(read_text).value().find("a"))});
  cases.push_back(
      {"made", Value::array({Value::object({{long_text, Value::array()}, {"k", Value::number("1e400")}}),
                             Value::string(long_text), Value::object(), Value::boolean(false)})});
  cases.push_back({"holding a shared value", Value::object({{"shared", held_shared},
                                                            {"list", Value::array({held_shared})},
                                                            {long_text, held_shared}})});
  for (bool whole : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", copied whole" : ", shared"));
      const Value expected = c.original;  // a tree of its own, to compare with
      Value original = c.original;
      Value copy =
          whole ? Value::copied_whole(std::as_const(original)) : Value::shared(std::as_const(original));
      EXPECT_EQ(copy.is_shared(), !whole);
      EXPECT_EQ(copy.is_block_root(), whole);
      original = Value();
      EXPECT_EQ(copy, expected);
      // Shared values are held by count, not copied.
      if (const Value* member = std::as_const(copy).find("shared")) {
        EXPECT_EQ(&member->held(), &held_shared.held());
      }
      const Value copy_of_copy = copy;
      EXPECT_EQ(copy_of_copy.is_block_root(), whole);
      EXPECT_EQ(&copy_of_copy.held(), &copy.held());
      std::vector<std::thread> readers;
      for (int t = 0; t < 4; ++t) {
        readers.emplace_back([held = copy, &expected] {
          if (!(held == expected)) std::abort();
        });
      }
      for (std::thread& reader : readers) reader.join();
      Value writer = copy;
      if (writer.is_object()) {
        writer.insert("added", Value::string(long_text));
      } else {
        writer.as_array().push_back(Value::string(long_text));
      }
      EXPECT_FALSE(writer.is_shared());
      EXPECT_FALSE(writer.is_block_root());
      EXPECT_EQ(writer.size(), expected.size() + 1);
      EXPECT_EQ(copy, expected);
      EXPECT_EQ(copy_of_copy, expected);
      copy = Value();
      EXPECT_NE(writer, expected);
    }
  }
  EXPECT_EQ(held_shared.find("in")->as_string(), long_text);
  // Values of one word or one box, and values held in a block already, are copied as usual.
  for (const Value& plain : {Value(), Value::number("12"), Value::string(long_text), held_shared}) {
    const Value copy = Value::copied_whole(plain);
    EXPECT_EQ(copy, plain);
    EXPECT_EQ(copy.is_shared(), plain.is_shared());
    EXPECT_FALSE(copy.is_block_root());
  }
  const Value document = parse_json_text(read_text).value();
  EXPECT_TRUE(document.is_block_root());
  EXPECT_EQ(&Value::copied_whole(document).held(), &document.held());
}

// An object copied whole with members added: each added member takes the place of the member of
// its name, wherever it sorts among the object's own (first, between, last, alone).
TEST(JsonValue, ObjectsCopiedWholeTakeTheMembersAdded) {
  const std::string long_key = "a key longer than a string holds inline";
  const Value shared = Value::shared(Value::object({{"x", Value::array({Value::number("1")})}}));
  struct Case {
    const char* name;
    const char* object;
    Object added;
  };
  const std::vector<Case> cases = {
      {"none added", R"({"b": 1, "d": [2]})", {}},
      {"to an empty object", "{}", {{"c", shared}}},
      {"first, between and last",
       R"({"b": 1, "d": [2]})",
       {{"a", shared}, {"c", Value::string(long_key)}, {"e", shared}}},
      {"in the place of members",
       R"({"b": 1, "d": [2], "f": {"g": true}})",
       {{"b", shared}, {"f", Value::array()}}},
      {"under long keys",
       R"({"a key longer than a string holds inline": 1, "z": null})",
       {{long_key, Value::object({{long_key, shared}})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value object = parse_json_text(c.object).value();
    Value expected = Value(object);
    for (const Member& member : c.added) expected.insert(member.first, member.second);
    const Value whole = Value::copied_whole(object, c.added);
    EXPECT_TRUE(whole.is_block_root());
    EXPECT_EQ(whole, expected);
    for (const Member& member : c.added) {
      if (member.second.is_shared()) {
        EXPECT_EQ(&whole.find(member.first)->held(), &shared.held());
      }
    }
    EXPECT_EQ(object, parse_json_text(c.object).value());
  }
}

// A value inside a document read, shared within that document, is the value where it lies (no
// copy made), held with the document: it outlives every other holder of the document, reads the
// same from any thread, and a change through one of its holders goes to a tree of that holder's
// own. A value the document's arena does not hold (not inside it, or a document not read into an
// arena) is copied as Value::shared copies it.
TEST(JsonValue, ValuesSharedWithinTheirDocumentStayWhereTheyLie) {
  const char* const text = R"({"a": {"b": [1, "a text longer than a string holds inline", {"c": null}]},
                               "s": "a string of its own, long enough to be boxed", "n": 12345678901, "t": true})";
  for (const char* name : {"a", "s", "n", "t"}) {
    SCOPED_TRACE(name);
    Value document = parse_json_text(text).value();
    const Value* inside = std::as_const(document).find(name);
    const Value expected = Value(*inside);
    Value shared = Value::shared_within(document, *inside);
    EXPECT_EQ(shared, expected);
    // A boolean is one word: nothing to share.
    EXPECT_EQ(shared.is_shared(), std::string_view(name) != "t");
    if (inside->is_object()) {
      EXPECT_EQ(&std::as_const(shared).as_object(), &inside->as_object());
    } else if (inside->is_string()) {
      EXPECT_EQ(&std::as_const(shared).as_string(), &inside->as_string());
    }
    EXPECT_TRUE(document.is_block_root());  // read only
    document = Value();                     // the document's last other holder
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([copy = shared, &expected] {
        if (!(copy == expected)) std::abort();
      });
    }
    for (std::thread& reader : readers) reader.join();
    if (shared.is_object()) {
      Value writer = shared;
      writer.find("b")->as_array().push_back(Value::string("added"));
      EXPECT_FALSE(writer.is_shared());
      EXPECT_NE(writer, expected);
      EXPECT_EQ(shared, expected);
    }
  }
  // Outside the document's arena: copied into a block of its own.
  const Value document = parse_json_text(text).value();
  const Value other = parse_json_text(text).value();
  const Value made = Value::object({{"x", Value::array({Value::string("made")})}});
  for (const Value* outside : {other.find("a"), &made}) {
    const Value shared = Value::shared_within(document, *outside);
    EXPECT_TRUE(shared.is_shared());
    EXPECT_EQ(shared, *outside);
    EXPECT_NE(&shared.as_object(), &outside->as_object());
    EXPECT_NE(&shared.held(), outside);
  }
  const Value shared_in_made = Value::shared_within(made, *made.find("x"));
  EXPECT_TRUE(shared_in_made.is_shared());
  EXPECT_NE(&shared_in_made.as_array(), &made.find("x")->as_array());
}

TEST(JsonValue, AccessorOfAnotherTypeThrows) {
  EXPECT_THROW((void)Value::string("1").number_text(), std::bad_variant_access);
  EXPECT_THROW((void)Value::number("1").as_string(), std::bad_variant_access);
  EXPECT_THROW((void)Value().as_array(), std::bad_variant_access);
  EXPECT_THROW((void)Value::array().as_object(), std::bad_variant_access);
  EXPECT_THROW((void)Value::number("0").as_bool(), std::bad_variant_access);
}

}  // namespace
}  // namespace vt::json
