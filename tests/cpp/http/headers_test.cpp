#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "http/headers.h"
#include "http/siphash.h"

namespace vt::http {
namespace {

std::u32string lowered(std::string_view text) {
  std::u32string out;
  LowercaseCursor cursor(text);
  while (const auto cp = next_lowercase_char(cursor)) out.push_back(*cp);
  return out;
}

TEST(HttpHeaders, LowercaseSequence) {
  const std::pair<std::string_view, std::u32string> cases[] = {
      {"", U""},
      {"AbC-9", U"abc-9"},
      {"\xC3\x89t\xC3\xA9", U"\u00E9t\u00E9"},  // É
      {"\xC4\xB0x", U"i\u0307x"},               // İ expands to two code points
      {"\xCE\xA3\xCE\x91", U"\u03C3\u03B1"},    // ΣΑ: no final-sigma context
      {"\xE2\x84\xAA", U"k"},                   // Kelvin sign
      {"\xE1\xBA\x9E", U"\u00DF"},              // capital sharp s
      {"\xC3\x9F", U"\u00DF"},                  // ß stays, it is not upper-case
      {"\xC7\x85", U"\u01C6"},                  // title-case Dž
      {"\xF0\x90\x90\x80", U"\U00010428"},      // Deseret
      {"\xE4\xBE\x8B", U"\u4F8B"},
      {"\xFF"
       "A\xE2\x82"
       "B\xC3",
       U"\uFFFDa\uFFFDb\uFFFD"},  // ill-formed bytes never crash
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(lowered(text), expected) << text;
  }
}

TEST(HttpHeaders, InsertKeepsFirstSpellingAndReturnsPreviousValue) {
  HeaderMap map;
  EXPECT_EQ(insert_header(map, HeaderKey::unicode("Content-Type"), "a"), std::nullopt);
  EXPECT_EQ(insert_header(map, HeaderKey::unicode("content-type"), "b"), "a");
  EXPECT_EQ(insert_header(map, HeaderKey::ascii("CONTENT-TYPE"), "c"), "b");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.begin()->key.name, "Content-Type");
  EXPECT_EQ(map.begin()->value, "c");
}

TEST(HttpHeaders, LookupComparesLowerCaseForms) {
  const struct {
    std::string_view stored, asked;
    bool found;
  } cases[] = {
      {"content-type", "CONTENT-TYPE", true},
      {"Content-Type", "content-type", true},
      {"\xE2\x84\xAA", "k", true},  // Kelvin sign stored, found with "k"
      {"K", "\xE2\x84\xAA", true},
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},  // no case folding of ß to ss
      {"stra\xC3\x9F"
       "e",
       "STRA\xE1\xBA\x9E"
       "E",
       true},
      {"\xC4\xB0", "i\xCC\x87", true},
      {"\xC4\xB0", "i", false},
      {"x-id", "x-id ", false},
      {"x-id", "x-i", false},
      {"\xFF", "\xEF\xBF\xBD", true},  // ill-formed byte reads as U+FFFD
      {"", "", true},
  };
  for (const auto& c : cases) {
    HeaderMap map;
    insert_header(map, HeaderKey::unicode(std::string(c.stored)), "v");
    const std::string* value = get_header(map, c.asked);
    EXPECT_EQ(value != nullptr, c.found) << c.stored << " / " << c.asked;
    if (value) {
      EXPECT_EQ(*value, "v");
    }
  }
  EXPECT_EQ(get_header(HeaderMap(), "anything"), nullptr);
}

TEST(HttpHeaders, AsciiAndUnicodeKeysHashAlikeForAsciiNames) {
  const HashSeed seed{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  for (std::string_view name : {"", "Content-Type", "X-REQUEST-ID", "accept"}) {
    const std::string text(name);
    EXPECT_EQ(hash_header_name(HeaderKey::ascii(text), seed),
              hash_header_name(HeaderKey::unicode(text), seed))
        << name;
  }
  EXPECT_EQ(hash_header_name(HeaderKey::unicode("\xE2\x84\xAA"), seed),
            hash_header_name(HeaderKey::unicode("k"), seed));
  EXPECT_NE(hash_header_name(HeaderKey::unicode("ab"), seed),
            hash_header_name(HeaderKey::unicode("ba"), seed));
  const HashSeed other{seed.k0 + 1, seed.k1};
  EXPECT_NE(hash_header_name(HeaderKey::unicode("accept"), seed),
            hash_header_name(HeaderKey::unicode("accept"), other));
}

// A name's hash is SipHash of its ASCII-lowered bytes and 0xFF, however many bytes are taken at
// once: every byte value, at every position of a word, of names of every length around a word's.
TEST(HttpHeaders, AsciiNamesHashAsTheirLoweredBytesOneByOne) {
  const HashSeed seed{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  const auto byte_by_byte = [&seed](std::string_view name) {
    SipHasher13 hasher(seed.k0, seed.k1);
    for (char c : name) {
      const auto byte = static_cast<std::uint8_t>(c);
      hasher.write(byte >= 'A' && byte <= 'Z' ? static_cast<std::uint8_t>(byte + 0x20) : byte);
    }
    hasher.write(0xFF);
    return hasher.finish();
  };
  std::mt19937 random(15);
  std::uniform_int_distribution<int> any_byte(0, 255);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 200; ++round) {
      std::string name;
      for (std::size_t i = 0; i < length; ++i) {
        // Half the bytes from around the letters' bounds, where a word-wide lowering goes wrong.
        static constexpr char kEdges[] = {'@',    'A',    'B',    'Y',    'Z',    '[',    '`',
                                          'a',    'z',    '{',    '\x7f', '\x80', '\xc0', '\xc1',
                                          '\xda', '\xdb', '\xff', '\0',   '-',    '0'};
        name.push_back(round % 2 == 0 ? static_cast<char>(any_byte(random))
                                      : kEdges[static_cast<std::size_t>(any_byte(random)) % sizeof kEdges]);
      }
      ASSERT_EQ(hash_header_name(HeaderKey::ascii(name), seed), byte_by_byte(name))
          << testing::PrintToString(name);
    }
  }
}

TEST(HttpHeaders, EachMapDrawsItsOwnSeedWhenItStartsHashing) {
  HeaderMap a, b;
  for (HeaderMap* map : {&a, &b}) {
    EXPECT_EQ(map->seed().k0 | map->seed().k1, 0u);  // searched in order: nothing hashed, nothing drawn
    for (int i = 0; i < 17; ++i) map->put("x-name-" + std::to_string(i), "v");
  }
  EXPECT_FALSE(a.seed().k0 == b.seed().k0 && a.seed().k1 == b.seed().k1);
}

TEST(HttpHeaders, GrowingKeepsEveryEntryFindable) {
  HeaderMap map;
  constexpr int kCount = 5000;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(insert_header(map, HeaderKey::unicode("X-Header-" + std::to_string(i)), std::to_string(i)),
              std::nullopt);
  }
  ASSERT_EQ(map.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    const std::string* value = get_header(map, "x-header-" + std::to_string(i));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, std::to_string(i));
  }
  EXPECT_EQ(insert_header(map, HeaderKey::ascii("X-HEADER-42"), "new"), "42");
  EXPECT_EQ(map.size(), static_cast<std::size_t>(kCount));

  std::map<std::string, std::string> seen;
  for (const HeaderEntry& entry : map) seen.emplace(entry.key.name, entry.value);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(seen["X-Header-42"], "new");
}

// A small map is searched in order and a larger one (or one with a long name) hashed: either way
// the same names collide, the first spelling stays, and every entry is found under any case.
class HttpHeadersAtEverySize : public testing::TestWithParam<std::size_t> {};

TEST_P(HttpHeadersAtEverySize, ReplacesAndFindsAlike) {
  const std::size_t count = GetParam();
  const std::string long_name = "X-" + std::string(70, 'L');
  HeaderMap map;
  // The Kelvin sign first, then "k" must land on it; then plain names, and a long one last.
  ASSERT_EQ(insert_header(map, HeaderKey::unicode("\xE2\x84\xAA"), "kelvin"), std::nullopt);
  for (std::size_t i = 1; i < count; ++i) {
    // put() copies views straight in; insert_header() moves strings in: the two place alike.
    const std::string name = "X-Name-" + std::to_string(i);
    if (i % 2 == 1) {
      ASSERT_FALSE(map.put(name, std::to_string(i)));
    } else {
      ASSERT_EQ(insert_header(map, HeaderKey::unicode(name), std::to_string(i)), std::nullopt);
    }
  }
  ASSERT_EQ(insert_header(map, HeaderKey::unicode(long_name), "long"), std::nullopt);
  EXPECT_EQ(insert_header(map, HeaderKey::ascii("K"), "k"), "kelvin");
  EXPECT_EQ(insert_header(map, HeaderKey::unicode("x-" + std::string(70, 'l')), "LONG"), "long");
  for (std::size_t i = 1; i < count; ++i) {
    if (i % 3 == 0) {
      EXPECT_TRUE(map.put("x-nAME-" + std::to_string(i), "again"));
    } else {
      EXPECT_EQ(insert_header(map, HeaderKey::ascii("x-NAME-" + std::to_string(i)), "again"),
                std::to_string(i));
    }
  }
  EXPECT_TRUE(map.put("\xE2\x84\xAA", "k"));  // lands on the Kelvin sign's own entry
  ASSERT_EQ(map.size(), count + 1);
  EXPECT_EQ(map.begin()->key.name, "\xE2\x84\xAA");  // the first spelling, in insertion order
  ASSERT_NE(get_header(map, "k"), nullptr);
  EXPECT_EQ(*get_header(map, "k"), "k");
  EXPECT_EQ(*get_header(map, "\xE2\x84\xAA"), "k");
  EXPECT_EQ(*get_header(map, long_name), "LONG");
  for (std::size_t i = 1; i < count; ++i) {
    const std::string* value = get_header(map, "X-NAME-" + std::to_string(i));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(*value, "again");
  }
  EXPECT_EQ(get_header(map, "x-name-0"), nullptr);
  EXPECT_EQ(get_header(map, "x-name"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(OrderedAndHashed, HttpHeadersAtEverySize, testing::Values(1, 2, 15, 16, 17, 40));

TEST(HttpHeaders, ReserveThenInsert) {
  HeaderMap map;
  map.reserve(3);
  insert_header(map, HeaderKey::unicode("a"), "1");
  map.reserve(100);
  insert_header(map, HeaderKey::unicode("B"), "2");
  EXPECT_EQ(*get_header(map, "A"), "1");
  EXPECT_EQ(*get_header(map, "b"), "2");
  EXPECT_EQ(map.size(), 2u);
}

// A name set keeps every name a map holding its names would find (the map is the judge), and of
// the ASCII names nothing else; a name that is not pure ASCII is always kept.
TEST(HttpHeaders, NameSetKeepsWhatAMapOfItsNamesFinds) {
  const std::string long_name = "X-" + std::string(70, 'q');
  const std::string declared[] = {"X-Trace",
                                  "\xE2\x84\xAA"
                                  "ey" /* Kelvin sign */,
                                  "Content-Type",
                                  "content-type",
                                  "\xC3\x9Cnits",
                                  long_name,
                                  "a"};
  HeaderNameSet set;
  HeaderMap map;
  for (const std::string& name : declared) {
    set.add(name);
    map.put(name, "v");
  }
  std::string long_upper = long_name;
  for (char& c : long_upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  const std::string probes[] = {"x-trace",
                                "X-TRACE",
                                "x-trac",
                                "x-tracee",
                                "key",
                                "KEY",
                                "kEy",
                                "ke",
                                "CONTENT-TYPE",
                                "content-type ",
                                "units",
                                "A",
                                "b",
                                "",
                                long_upper,
                                long_name.substr(1),
                                "Accept",
                                "X-Trace-Other-Header-Longer-Than-Eight"};
  for (const std::string& probe : probes) {
    EXPECT_EQ(set.keeps(probe), get_header(map, probe) != nullptr) << probe;
  }
  for (std::string_view probe : {"\xC3\xBCnits",
                                 "\xE2\x84\xAA"
                                 "EY",
                                 "caf\xC3\xA9", "\xFF"}) {
    EXPECT_TRUE(set.keeps(probe)) << probe;
  }
  EXPECT_FALSE(HeaderNameSet().keeps("x-trace"));
}

}  // namespace
}  // namespace vt::http
