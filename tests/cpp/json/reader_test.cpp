#include "json/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "test_support.h"

namespace vt::json {
namespace {

struct ValidCase {
  std::string text;
  std::string compact;  // the value written back compactly
};

TEST(ParseJsonText, AcceptsValidDocuments) {
  const std::vector<ValidCase> cases = {
      {"null", "null"},
      {"true", "true"},
      {" \t\r\nfalse\n ", "false"},
      {"0", "0"},
      {"-0", "-0"},
      {"1.50", "1.50"},
      {"1E400", "1E400"},
      {"-12.5e-3", "-12.5e-3"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"\"\"", "\"\""},
      {"\"a/b\"", "\"a/b\""},
      {R"("\"\\\/\b\f\n\r\t")", R"("\"\\/\b\f\n\r\t")"},
      {R"("\u0041\u00e9\u20AC")", "\"A\xC3\xA9\xE2\x82\xAC\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {"\"\xF0\x9F\x98\x80 caf\xC3\xA9\"", "\"\xF0\x9F\x98\x80 caf\xC3\xA9\""},
      {R"("\u0000")", R"("\u0000")"},
      {"[]", "[]"},
      {"[ 1 , [ ] , { } ]", "[1,[],{}]"},
      {R"({"b": 1, "a": [true, null]})", R"({"a":[true,null],"b":1})"},
      {R"({"a": 1, "a": 2, "b": 3, "a": 4})", R"({"a":4,"b":3})"},
      {R"({"z": {"y": 1, "x": 2}})", R"({"z":{"x":2,"y":1}})"},
      // One space alone, or followed by more white space, wherever white space may stand.
      {" 1", "1"},
      {"1 ", "1"},
      {" 1 ", "1"},
      {"[1, 2 ]", "[1,2]"},
      {"[ 1 ,\t2 \n, \r\n3]", "[1,2,3]"},
      {R"({ "a" : 1 , "b":  2 }  )", R"({"a":1,"b":2})"},
      {"{\"a\": \n [\"x\", \t{\"b\": \"\"}]} \n", R"({"a":["x",{"b":""}]})"},
  };
  for (const auto& c : cases) {
    auto result = parse_json_text(c.text);
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.message();
    EXPECT_EQ(write_compact(*result), c.compact) << c.text;
  }
}

TEST(ParseJsonText, KeepsNumberLiterals) {
  auto result = parse_json_text(R"([1.50, 1E400, -0.0, 1e+2])");
  ASSERT_TRUE(result.ok()) << result.message();
  const Array& items = result->as_array();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].number_text(), "1.50");
  EXPECT_EQ(items[1].number_text(), "1E400");
  EXPECT_EQ(items[2].number_text(), "-0.0");
  EXPECT_EQ(items[3].number_text(), "1e+2");
}

TEST(ParseJsonText, LastDuplicateKeyWinsAndMembersAreSorted) {
  auto result = parse_json_text(R"({"b": 1, "a": 2, "b": {"c": 3}})");
  ASSERT_TRUE(result.ok()) << result.message();
  const Object& members = result->as_object();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].first, "a");
  EXPECT_EQ(members[1].first, "b");
  ASSERT_TRUE(members[1].second.is_object());
  EXPECT_EQ(members[1].second.find("c")->number_text(), "3");
}

// Members are put in key order as the object closes, whatever its size (small objects are
// ordered on the way, larger ones sorted after) and whatever order the text gives: with keys
// sharing first bytes, non-ASCII and empty keys, and with a repeated key, whose last member wins.
TEST(ParseJsonText, MembersComeOutSortedWhateverTheirOrderAndNumber) {
  std::mt19937 random(7);
  for (std::size_t count : {2, 3, 9, 63, 64, 65, 130}) {
    for (bool repeat : {false, true}) {
      std::vector<std::string> keys;
      for (std::size_t i = 0; i < count; ++i) {
        keys.push_back(i == 0 ? "" : i % 3 == 0 ? "\u00e9k" + std::to_string(i) : "k" + std::to_string(i));
      }
      std::shuffle(keys.begin(), keys.end(), random);
      std::string text = "{";
      for (std::size_t i = 0; i < keys.size(); ++i)
        text += "\"" + keys[i] + "\": " + std::to_string(i) + ", ";
      if (repeat) text += "\"" + keys[count / 2] + "\": \"last\", ";
      text += "\"k1\": " + std::to_string(keys.size() + 1) + "}";  // k1 is always repeated
      auto result = parse_json_text(text);
      ASSERT_TRUE(result.ok()) << result.message();
      const Object& members = result->as_object();
      ASSERT_EQ(members.size(), count) << text;
      for (std::size_t i = 1; i < members.size(); ++i)
        EXPECT_LT(members[i - 1].first, members[i].first) << text;
      EXPECT_EQ(result->find("k1")->number_text(), std::to_string(keys.size() + 1));
      const std::string repeated = parse_json_text("\"" + keys[count / 2] + "\"")->as_string();
      if (repeat && repeated != "k1") {
        EXPECT_EQ(result->find(repeated)->as_string(), "last") << text;
      }
    }
  }
}

struct InvalidCase {
  std::string text;
  std::string message;
};

TEST(ParseJsonText, RejectsInvalidDocumentsWithPosition) {
  const std::vector<InvalidCase> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[", "EOF while parsing a value at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{'a':1}", "key must be a string at line 1 column 2"},
      {"1234x", "trailing characters at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1, ", "EOF while parsing a value at line 1 column 4"},
      {R"({"a": )", "EOF while parsing a value at line 1 column 6"},
      {R"({"a": 1, )", "EOF while parsing an object at line 1 column 9"},
      {"[1 ,]", "trailing comma at line 1 column 5"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[\n1,\n", "EOF while parsing a value at line 3 column 0"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12G4")", "invalid escape at line 1 column 6"},
      {R"("\u12")", "EOF while parsing a string at line 1 column 6"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 2"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 2"},
      {R"("\ud800x")", "lone leading surrogate in hex escape at line 1 column 2"},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 2"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},          // overlong '/'
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},  // past U+10FFFF
      {"\"\xE2\x82\"", "invalid unicode code point at line 1 column 2"},          // cut short
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {".5", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"Infinity", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul1", "expected ident at line 1 column 4"},
      {"True", "expected value at line 1 column 1"},
      {"// c\n1", "expected value at line 1 column 1"},
      {"1 /* c */", "trailing characters at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte order mark is no white space
      {"\f1", "expected value at line 1 column 1"},
      {std::string("1\0", 2), "trailing characters at line 1 column 2"},
  };
  for (const auto& c : cases) {
    auto result = parse_json_text(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.message(), c.message) << c.text;
  }
}

// Strings are scanned in blocks (sixteen bytes, eight, then byte by byte near the end): every kind
// of special byte must be found at every offset within and across blocks, and in the tail.
TEST(ParseJsonText, FindsSpecialBytesAtEveryOffset) {
  struct Special {
    std::string raw;      // as written inside the JSON string
    std::string decoded;  // what the string then holds; empty: the text is invalid
  };
  const std::vector<Special> specials = {
      {"\\n", "\n"}, {"\\\"", "\""}, {"\xC3\xA9", "\xC3\xA9"}, {"\x7f", "\x7f"}, {"\x1f", ""},
      {"\x80", ""},  {"\xFF", ""},
  };
  for (const auto& special : specials) {
    for (std::size_t before = 0; before < 40; ++before) {
      std::string text = "\"" + std::string(before, 'a') + special.raw + std::string(39 - before, 'b') + "\"";
      const std::string object = "{" + text + ": 1}";  // the same text as a member's key
      auto result = parse_json_text(text);
      auto keyed = parse_json_text(object);
      if (special.decoded.empty()) {
        EXPECT_FALSE(result.ok()) << text;
        EXPECT_FALSE(keyed.ok()) << object;
        continue;
      }
      ASSERT_TRUE(result.ok()) << text << ": " << result.message();
      ASSERT_TRUE(keyed.ok()) << object << ": " << keyed.message();
      const std::string expected = std::string(before, 'a') + special.decoded + std::string(39 - before, 'b');
      EXPECT_EQ(result->as_string(), expected);
      ASSERT_EQ(keyed->size(), 1u);
      EXPECT_EQ(keyed->as_object()[0].first, expected);
    }
  }
}

// Cut and corrupted documents fail cleanly; whatever parses writes back to an equal value.
TEST(ParseJsonText, SurvivesTruncationAndCorruption) {
  const std::string base = R"({"a": [1, -2.5e3, "x\u00e9\ud83d\ude00", {"b": null}], "c": true, "d": "caf)"
                           "\xC3\xA9"
                           R"("})";
  const std::string bytes = "{}[],:\"\\0-e.tfnu \x80\xC3";
  for (std::size_t cut = 0; cut < base.size(); ++cut) {
    EXPECT_FALSE(parse_json_text(base.substr(0, cut)).ok()) << cut;
    for (char b : bytes) {
      std::string text = base;
      text[cut] = b;
      auto result = parse_json_text(text);
      if (result.ok()) {
        EXPECT_EQ(*parse_json_text(write_compact(*result)), *result) << text;
      }
    }
  }
}

std::string nested(std::size_t depth, char open, char close, const std::string& inner = "") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(ParseJsonText, LimitsNesting) {
  EXPECT_TRUE(parse_json_text(nested(128, '[', ']')).ok());
  EXPECT_TRUE(parse_json_text(nested(127, '[', ']', "{}")).ok());
  EXPECT_TRUE(parse_json_text(nested_objects(128)).ok());

  auto arrays = parse_json_text(nested(129, '[', ']'));
  ASSERT_FALSE(arrays.ok());
  EXPECT_EQ(arrays.message(), "recursion limit exceeded at line 1 column 129");

  auto mixed = parse_json_text(nested(128, '[', ']', "{}"));
  ASSERT_FALSE(mixed.ok());
  EXPECT_EQ(mixed.message(), "recursion limit exceeded at line 1 column 129");

  EXPECT_FALSE(parse_json_text(nested_objects(129)).ok());
  // Far deeper hostile input fails the same way, without exhausting the stack.
  EXPECT_FALSE(parse_json_text(std::string(10'000'000, '[')).ok());

  EXPECT_TRUE(parse_json_text(nested(3, '[', ']'), 3).ok());
  EXPECT_FALSE(parse_json_text(nested(4, '[', ']'), 3).ok());
  EXPECT_TRUE(parse_json_text("1", 0).ok());
  EXPECT_FALSE(parse_json_text("[]", 0).ok());
}

TEST(ParseJsonText, StructureOfNestedDocument) {
  auto result =
      parse_json_text(R"({"paths": {"/a": {"get": {"responses": {"200": {}}}}}, "list": [1, "x", [2]]})");
  ASSERT_TRUE(result.ok()) << result.message();
  const Value* list = result->find("list");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->at(1)->as_string(), "x");
  EXPECT_EQ(list->at(2)->at(0)->number_text(), "2");
  const Value* ok = result->find("paths")->find("/a")->find("get")->find("responses")->find("200");
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->is_object());
  EXPECT_EQ(ok->size(), 0u);
}

// Large containers take the parser's shared stack when they hold all of it; elsewhere they copy
// their part of it. Either way each container ends with exactly its own children.
TEST(ParseJsonText, LargeContainersWhereverTheyNest) {
  auto numbers = [](int n, int first) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(first + i);
    return out + "]";
  };
  auto members = [](int n) {
    std::string out = "{";
    for (int i = 0; i < n; ++i) out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return out + "}";
  };
  const int big = 5000;
  // Arrays of numbers read back as written; objects with keys k0..k4999 come back sorted.
  const std::vector<std::string> as_written = {
      numbers(big, 0), "[" + numbers(big, 0) + "," + numbers(big, 7) + ",1]", "[0," + numbers(big, 0) + "]",
      "{\"a\":" + numbers(big, 0) + ",\"b\":" + numbers(3, 0) + "}"};
  for (const std::string& text : as_written) {
    auto result = parse_json_text(text);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(write_compact(*result), text);
  }
  for (const std::string& text : {members(big), "[" + members(big) + ",[]]", "[[]," + members(big) + "]"}) {
    auto result = parse_json_text(text);
    ASSERT_TRUE(result.ok()) << result.message();
    const Value& object = result->is_object() ? *result : result->as_array()[text[1] == '{' ? 0 : 1];
    ASSERT_EQ(object.size(), static_cast<std::size_t>(big));
    for (int i = 0; i < big; i += 499)
      EXPECT_EQ(object.find("k" + std::to_string(i))->number_text(), std::to_string(i));
  }
  auto nested = parse_json_text("[" + numbers(big, 0) + "," + numbers(big, 7) + ",1]");
  ASSERT_TRUE(nested.ok());
  ASSERT_EQ(nested->size(), 3u);
  EXPECT_EQ(nested->at(0)->size(), static_cast<std::size_t>(big));
  EXPECT_EQ(nested->at(1)->at(0)->number_text(), "7");
  EXPECT_EQ(nested->at(2)->number_text(), "1");
  auto keyed = parse_json_text("{\"x\":" + members(big) + ",\"y\":" + members(2) + "}");
  ASSERT_TRUE(keyed.ok());
  EXPECT_EQ(keyed->find("x")->size(), static_cast<std::size_t>(big));
  EXPECT_EQ(keyed->find("y")->size(), 2u);
  EXPECT_EQ(keyed->find("x")->find("k4999")->number_text(), "4999");
}

// Keys written with escapes, beside plain ones, in objects that nest inside and after each other
// and in objects too wide to be ordered as they are read: each key reads as its characters.
TEST(ParseJsonText, ReadsEscapedKeysWhereverTheyStand) {
  const std::vector<ValidCase> cases = {
      {R"({"\u0062": {"\u0061x": 1, "b": 2, "x\"y": {"\u00e9": 0, "e": [1]}}, "a\n": 3, "a": {"k\\": [{"\u00e9": 0}]},)"
       R"( "z": {"q": {"r\/s": true}}})",
       "{\"a\":{\"k\\\\\":[{\"\xC3\xA9\":0}]},\"a\\n\":3,\"b\":{\"ax\":1,\"b\":2,\"x\\\"y\":{\"e\":[1],"
       "\"\xC3\xA9\":0}},"
       "\"z\":{\"q\":{\"r/s\":true}}}"},
      {R"({"\u0061": 1, "a": 2})", R"({"a":2})"},
      {R"({"a": 1, "\u0061": 2})", R"({"a":2})"},
  };
  for (const auto& c : cases) {
    auto result = parse_json_text(c.text);
    ASSERT_TRUE(result.ok()) << c.text << ": " << result.message();
    EXPECT_EQ(write_compact(*result), c.compact) << c.text;
  }
  // Wider than the objects ordered as they are read: keys k99 down to k0, every other one escaped.
  std::string wide = "{";
  for (int i = 99; i >= 0; --i) {
    wide += std::string(i == 99 ? "" : ",") + (i % 2 == 0 ? "\"\\u006b" : "\"k") + std::to_string(i);
    wide += "\":" + std::to_string(i);
  }
  wide += "}";
  auto result = parse_json_text(wide);
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_EQ(result->size(), 100u);
  for (int i = 0; i < 100; ++i) {
    const Value* found = result->find("k" + std::to_string(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->number_text(), std::to_string(i));
  }
}

// Documents whose values take far more room than their text (empty containers and strings, each
// a block of its own), or hold far more strings and keys with characters outside the document's
// own room than usual, at sizes around where a text stops counting as a small body: each reads
// back exactly as written.
TEST(ParseJsonText, ReadsDocumentsWhateverRoomTheirValuesTake) {
  auto repeated = [](const std::string& item, std::size_t text_bytes) {
    std::string out = "[";
    while (out.size() < text_bytes) out += (out.size() > 1 ? "," : "") + item;
    return out + "]";
  };
  const std::string long_text = "a string longer than one held inline";
  std::vector<std::string> texts;
  for (std::size_t bytes :
       {std::size_t{100}, std::size_t{880}, std::size_t{900}, std::size_t{5000}, std::size_t{200000}}) {
    texts.push_back(repeated("{}", bytes));
    texts.push_back(repeated("[]", bytes));
    texts.push_back(repeated("\"\"", bytes));
    texts.push_back(repeated("\"" + long_text + "\"", bytes));
    texts.push_back(repeated("{\"" + long_text + "\":[\"" + long_text + "\"]}", bytes));
  }
  for (const std::string& text : texts) {
    auto result = parse_json_text(text);
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(write_compact(*result), text) << text.size();
  }
}

// Parses on one thread one after another, each after a failure part-way into nested containers
// or after one that grew the parse stacks far: every one reads exactly its own text.
TEST(ParseJsonText, EachParseOfAThreadStartsAfresh) {
  std::string wide = "[";
  for (int i = 0; i < 3000; ++i) wide += (i ? ",{\"k\":" : "{\"k\":") + std::to_string(i) + "}";
  wide += "]";
  const std::vector<std::pair<std::string, std::optional<std::string>>> sequence = {
      {R"({"a":[1,2,{"b":[3,)", std::nullopt},
      {"[4]", "[4]"},
      {R"({"c":{"d":1,"e":)", std::nullopt},
      {R"({"f":2})", R"({"f":2})"},
      {wide, wide},
      {R"([[5],{"g":[6]}])", R"([[5],{"g":[6]}])"},
      {"[1,2,", std::nullopt},
      {"{}", "{}"},
  };
  for (const auto& [text, expected] : sequence) {
    auto result = parse_json_text(text);
    if (!expected) {
      EXPECT_FALSE(result.ok()) << text;
      continue;
    }
    ASSERT_TRUE(result.ok()) << text << ": " << result.message();
    EXPECT_EQ(write_compact(*result), *expected);
  }
}

// A document read from text lives in an arena of its own: these check that what it lends out
// outlives it, that it changes only by copy, and (under the sanitizers) that nothing of it leaks,
// whether the read succeeds or fails half-way.
TEST(ParseJsonText, DocumentsHandOutIndependentValues) {
  const std::string long_key = "a key longer than any inline text";
  const std::string text =
      R"({")" + long_key + R"(": ["a string longer than fifteen bytes", 12345678901, {"x": true}],
                               "short": "s", "escaped": "tab\there and a long tail after it", "n": 1})";
  std::optional<Value> child;
  Value copy;
  {
    auto parsed = parse_json_text(text);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    const Value& document = *parsed;
    EXPECT_FALSE(document.is_shared());  // copies share it, but it stands for a tree of its own
    EXPECT_TRUE(document.is_object());
    child = *document.find(long_key);  // a copy of a value inside the document
    copy = document;
    const Value shared = Value::shared(document);
    EXPECT_TRUE(shared.is_shared());
    EXPECT_EQ(shared, document);
    EXPECT_EQ(write_compact(document), write_compact(copy));
  }
  // The document is gone: what was taken from it still reads, and changes on its own.
  ASSERT_TRUE(child->is_array());
  EXPECT_EQ(child->at(0)->as_string(), "a string longer than fifteen bytes");
  EXPECT_EQ(child->at(1)->number_text(), "12345678901");
  child->as_array().push_back(Value::string("another string longer than fifteen bytes"));
  EXPECT_EQ(child->size(), 4u);
  EXPECT_EQ(copy.find("escaped")->as_string(), "tab\there and a long tail after it");
  Value changed = copy;
  changed.insert("added", Value::string("a value added after the document was read"));
  changed.find(long_key)->as_array()[2].insert("y", Value());
  changed.as_object().erase(changed.as_object().begin());
  EXPECT_EQ(write_compact(*copy.find(long_key)),
            R"(["a string longer than fifteen bytes",12345678901,{"x":true}])");
  EXPECT_EQ(copy.size(), 4u);
  EXPECT_EQ(changed.size(), 4u);
  // Reads that fail half-way, at every length of the text, leave nothing behind.
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_FALSE(parse_json_text(std::string_view(text).substr(0, length)).ok()) << length;
  }
  // Documents read on one thread are dropped on another.
  std::vector<Value> documents;
  for (int i = 0; i < 4; ++i) documents.push_back(*parse_json_text(text));
  std::thread([moved = std::move(documents)]() mutable { moved.clear(); }).join();
  // Scalars need no arena.
  EXPECT_EQ(parse_json_text("1234567890123")->number_text(), "1234567890123");
  EXPECT_EQ(parse_json_text("\"a string longer than fifteen bytes\"")->as_string(),
            "a string longer than fifteen bytes");
  EXPECT_TRUE(parse_json_text("true")->as_bool());
}

TEST(ParseJsonText, ReadsBigDocument) {
  VT_READ_DOCUMENT(file, "kubernetes-v1.12.2.swagger2.0.json", true);
  auto result = parse_json_text(*file.text);
  ASSERT_TRUE(result.ok()) << result.message();
  EXPECT_EQ(result->find("swagger")->as_string(), "2.0");
  // Writing and reading again gives the same value.
  auto again = parse_json_text(write_compact(*result));
  ASSERT_TRUE(again.ok()) << again.message();
  EXPECT_EQ(*again, *result);
}

}  // namespace
}  // namespace vt::json
