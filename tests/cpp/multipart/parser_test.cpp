/*
 * Tests a multipart body reader whose next_part yields one step at a time, each a Part, an End or
 * a MultipartError, along with the pieces it rests on: Content-Disposition reading, delimiter
 * search, and header-block parsing into a fixed array of slots. read_all drives next_part until
 * End or an error and flattens each part to one line, so whole-body cases compare as vectors of
 * strings. parse_multipart is checked to collect parts up to the end or the first error, and to
 * refuse a body its boundary does not frame. Other cases pin a limit of 32 headers per part and
 * check that very large inputs still finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "multipart/header_block.h"
#include "multipart/multipart.h"

using namespace vt::multipart;

namespace {

// What a whole body reads as: one line per part ("name|filename|content type|body", "-" for
// absent), then "end" or "error N".
std::vector<std::string> read_all(std::string_view body, std::string_view boundary = "B") {
  // The parser works over views of body and boundary, so the caller's string must outlive the
  // parser and every part it returns.
  MultipartParser parser(body, boundary);
  std::vector<std::string> out;
  // The guard turns a parser that never ends into a test failure instead of a hang; no read_all
  // case comes near 1000 steps.
  for (int guard = 0; guard < 1000; ++guard) {
    Step step = parser.next_part();
    if (std::holds_alternative<End>(step)) {
      out.push_back("end");
      return out;
    }
    if (auto* error = std::get_if<MultipartError>(&step)) {
      // The error is recorded as its enum's integer value, so expectations such as "error 3"
      // depend on the enum's order.
      out.push_back("error " + std::to_string(static_cast<int>(*error)));
      return out;
    }
    // Neither End nor an error, so the step holds a Part.
    const Part& part = std::get<Part>(step);
    // An absent field prints as "-", while a present but empty one prints as nothing, so an empty
    // name and a missing name stay distinguishable.
    auto text = [](const auto& optional) { return optional ? std::string(*optional) : std::string("-"); };
    out.push_back(text(part.name) + "|" + text(part.filename) + "|" + text(part.content_type) + "|" +
                  std::string(part.body));
  }
  ADD_FAILURE() << "the parser never ended";
  return out;
}

// A minimal header block: one Content-Disposition naming the part "a" with an unquoted value, then
// the blank line that ends the block; cases append the part body and the next delimiter after it.
const std::string kPart = "Content-Disposition: form-data; name=a\r\n\r\n";

}  // namespace

TEST(MultipartParser, ReadsBodiesPartByPart) {
  struct Case {
    std::string label;
    std::string body;
    std::vector<std::string> expected;
  };
  // Rules these cases fix: the preamble before the first delimiter is skipped and anything after
  // the closing one is ignored. Spaces or tabs may follow a delimiter, but a bare LF may not.
  // Exactly one CRLF before the next delimiter is dropped from the body, and a delimiter need not
  // start a line ("ab--B--" gives "ab"). A header error ends the reading even if later parts are
  // well formed, and a non-UTF-8 content type is kept with its bad byte replaced by U+FFFD.
  const std::vector<Case> cases = {
      {"empty body", "", {"end"}},
      {"closing delimiter only", "--B--", {"end"}},
      {"closing delimiter, then more", "--B--\r\n--B\r\nbroken", {"end"}},
      {"one part",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhello\r\n--B--\r\n",
       {"a|-|-|hello", "end"}},
      {"two parts with file and type",
       "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
       "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\nContent-Type: "
       "text/plain\r\n\r\n"
       "line1\r\nline2\r\n--B--",
       {"a|-|-|1", "f|x.txt|text/plain|line1\r\nline2", "end"}},
      {"preamble skipped", "junk before\r\n--B\r\n" + kPart + "v\r\n--B--", {"a|-|-|v", "end"}},
      {"spaces after delimiter", "--B  \r\n" + kPart + "v\r\n--B--", {"a|-|-|v", "end"}},
      {"tab after delimiter", "--B\t\r\n" + kPart + "v\r\n--B--", {"a|-|-|v", "end"}},
      {"LF alone after delimiter", "--B\n" + kPart + "v\r\n--B--", {"error 1"}},
      {"delimiter at end of body", "--B", {"error 1"}},
      {"text after delimiter", "--Bx\r\n" + kPart, {"error 1"}},
      {"no delimiter at all", "just text", {"error 0"}},
      {"no closing delimiter after headers", "--B\r\n" + kPart + "v", {"error 0"}},
      {"body ends in delimiter without CRLF", "--B\r\n" + kPart + "v--B--", {"a|-|-|v", "end"}},
      {"exactly one CRLF removed", "--B\r\n" + kPart + "v\r\n\r\n--B--", {"a|-|-|v\r\n", "end"}},
      {"empty part body", "--B\r\n" + kPart + "--B--", {"a|-|-|", "end"}},
      {"empty part body with CRLF", "--B\r\n" + kPart + "\r\n--B--", {"a|-|-|", "end"}},
      {"no header terminator", "--B\r\nContent-Disposition: form-data; name=a\r\n", {"error 2"}},
      {"header without colon", "--B\r\nContent-Disposition form-data\r\n\r\nv\r\n--B--", {"error 3"}},
      {"header name with space", "--B\r\nContent Disposition: x\r\n\r\nv\r\n--B--", {"error 3"}},
      {"folded header line",
       "--B\r\nContent-Disposition: form-data;\r\n name=a\r\n\r\nv\r\n--B--",
       {"error 3"}},
      {"no Content-Disposition", "--B\r\nContent-Type: text/plain\r\n\r\nv\r\n--B--", {"error 5"}},
      {"Content-Disposition not UTF-8",
       "--B\r\nContent-Disposition: form-data; name=\xFF\r\n\r\nv\r\n--B--",
       {"error 4"}},
      {"form-data without name",
       "--B\r\nContent-Disposition: form-data\r\n\r\nv\r\n--B--",
       {"-|-|-|v", "end"}},
      {"part after error never read", "--B\r\nX: 1\r\n\r\nv\r\n--B\r\n" + kPart + "w\r\n--B--", {"error 5"}},
      {"header names ignore ASCII case",
       "--B\r\ncontent-DISPOSITION: form-data; name=a\r\nCONTENT-type: application/json\r\n\r\n[1]\r\n--B--",
       {"a|-|application/json|[1]", "end"}},
      {"content type read lossily",
       "--B\r\nContent-Disposition: form-data; name=a\r\nContent-Type: text/\xFF\r\n\r\nv\r\n--B--",
       {"a|-|text/\xEF\xBF\xBD|v", "end"}},
      {"delimiter need not start a line", "--B\r\n" + kPart + "ab--B--", {"a|-|-|ab", "end"}},
      {"unterminated last part keeps parts before",
       "--B\r\n" + kPart + "1\r\n--B\r\nContent-Disposition: form-data; name=b\r\n",
       {"a|-|-|1", "error 2"}},
  };
  // Every body is read with the boundary "B"; the label names the failing case.
  for (const Case& c : cases) EXPECT_EQ(read_all(c.body), c.expected) << c.label;
}

TEST(MultipartParser, ReadsNameAndFilenamePieces) {
  struct Case {
    std::string disposition;
    std::string expected;  // name|filename, "-" for absent
  };
  // These cases fix the parameter rules. A repeated parameter keeps its last value. Parameter
  // names match case-sensitively, so "Name" and "NAME" are not read. filename* never fills
  // filename. Only the ends of a piece are trimmed, Unicode white space included.
  const std::vector<Case> cases = {
      {"form-data; name=a; name=b", "b|-"},
      {"form-data; name=\"\"x\"\"", "x|-"},
      {"form-data; Name=x", "-|-"},
      {"form-data; NAME=x; filename=f", "-|f"},
      {"form-data;name=a;filename=\"a b.txt\"", "a|a b.txt"},
      {"form-data; filename*=UTF-8''x; name=n", "n|-"},
      {"form-data; name= spaced", " spaced|-"},  // only the piece's ends are trimmed
      {"form-data; name=\"\"", "|-"},
      {"form-data;\xE2\x80\x83name=u\xE2\x80\x83", "u|-"},  // trimmed of Unicode white space (EM SPACE)
      {"form-data; filename=a; filename=b", "-|b"},
  };
  for (const Case& c : cases) {
    // Content-Disposition sits second, behind another header, so the lookup must search the list
    // rather than read its first entry.
    std::vector<Header> headers = {{"Content-Type", "text/plain"}, {"Content-Disposition", c.disposition}};
    auto result = parse_content_disposition(headers);
    ASSERT_TRUE(result.ok()) << c.disposition;
    const Disposition& d = result.value();
    std::string got =
        (d.name ? std::string(*d.name) : "-") + "|" + (d.filename ? std::string(*d.filename) : "-");
    EXPECT_EQ(got, c.expected) << c.disposition;
  }
}

// 31 and 32 headers are accepted; 33 and 200 are refused with the same error as a malformed header
// line.
TEST(MultipartParser, AllowsThirtyTwoHeadersAndRefusesMore) {
  for (int count : {31, 32, 33, 200}) {
    // kPart without its final CRLF leaves the block open after Content-Disposition; with i
    // starting at 1, the part has count headers in all, e.g. 32 means 31 X- lines.
    std::string body = "--B\r\n" + kPart.substr(0, kPart.size() - 2);
    for (int i = 1; i < count; ++i) body += "X-" + std::to_string(i) + ": v\r\n";
    // The blank line ends the block, then come the body "v" and the closing delimiter.
    body += "\r\nv\r\n--B--";
    std::vector<std::string> expected =
        count <= 32 ? std::vector<std::string>{"a|-|-|v", "end"} : std::vector<std::string>{"error 3"};
    EXPECT_EQ(read_all(body), expected) << count << " headers";
  }
}

// With repeated names, part.name comes from the first Content-Disposition and content_type from
// the first Content-Type. The later "content-type" does not override it, because names compare
// regardless of case. All four headers stay in part.headers in body order with their own spelling.
TEST(MultipartParser, KeepsHeadersInOrderAndTakesTheFirstOfEachName) {
  std::string body =
      "--B\r\nContent-Type: text/plain\r\nContent-Disposition: form-data; name=first\r\n"
      "Content-Disposition: form-data; name=second\r\ncontent-type: application/json\r\n\r\nv\r\n--B--";
  MultipartParser parser(body, "B");
  Step step = parser.next_part();
  ASSERT_TRUE(std::holds_alternative<Part>(step));
  const Part& part = std::get<Part>(step);
  EXPECT_EQ(part.name, "first");
  EXPECT_EQ(part.content_type, "text/plain");
  std::vector<std::string> names;
  for (const Header& header : part.headers) names.push_back(header.name + "=" + header.value);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Content-Type=text/plain", "Content-Disposition=form-data; name=first",
                       "Content-Disposition=form-data; name=second", "content-type=application/json"}));
  // Names and bodies are slices of the request body, not copies.
  EXPECT_GE(part.name->data(), body.data());
  // The name's bytes lie inside the request body's buffer.
  EXPECT_LT(part.name->data(), body.data() + body.size());
  // The body view begins 4 bytes past the start of the CRLF CRLF that ends the headers, at "v"
  // itself.
  EXPECT_EQ(part.body.data(), body.data() + body.find("\r\n\r\nv") + 4);
}

// After End, further calls keep returning End instead of failing or reading again.
TEST(MultipartParser, KeepsReturningTheEnd) {
  std::string body = "--B\r\n" + kPart + "v\r\n--B--";
  MultipartParser parser(body, "B");
  EXPECT_TRUE(std::holds_alternative<Part>(parser.next_part()));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::holds_alternative<End>(parser.next_part()));
}

// find_delimiter(start) gives the offset of the first "--" plus boundary at or after start, or
// nothing. For example, "---B" with "B" gives 1, because the match begins at the second dash.
// "------x" with "---x" gives 1, the six-byte "-----x" spanning bytes 1 to 6. A start past the end
// gives nothing, and an empty boundary matches the first "--".
TEST(MultipartParser, FindsDelimitersWhereDashesOverlap) {
  struct Case {
    std::string body;
    std::string boundary;
    std::size_t start;
    std::optional<std::size_t> expected;
  };
  const std::vector<Case> cases = {
      {"---B", "B", 0, 1},        {"-----x", "---x", 0, 0},
      {"------x", "---x", 0, 1},  {"--a--ab", "ab", 0, 3},
      {"--B--B", "B", 1, 3},      {"--B", "B", 1, std::nullopt},
      {"--", "", 0, 0},           {"-B", "B", 0, std::nullopt},
      {"", "B", 0, std::nullopt}, {"--B", "B", 99, std::nullopt},
  };
  for (const Case& c : cases) {
    MultipartParser parser(c.body, c.boundary);
    EXPECT_EQ(parser.find_delimiter(c.start), c.expected) << c.body << " / " << c.boundary;
  }
}

// An empty body gives an empty list, not nothing; no value comes back only when the body is not
// framed at its start.
TEST(MultipartParse, CollectsPartsUntilTheEndOrTheFirstError) {
  std::string two = "--B\r\n" + kPart + "1\r\n--B\r\n" + kPart + "2\r\n--B--";
  auto parts = parse_multipart(two, "B");
  ASSERT_TRUE(parts.has_value());
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[1].body, "2");

  // The second part has no Content-Disposition, so only the first part is returned, still as a
  // value.
  auto broken_second = parse_multipart("--B\r\n" + kPart + "1\r\n--B\r\nX: y\r\n\r\n2\r\n--B--", "B");
  ASSERT_TRUE(broken_second.has_value());
  EXPECT_EQ(broken_second->size(), 1u);

  auto empty = parse_multipart("", "B");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // The boundary from another request, or none at all: the body is not framed by it.
  EXPECT_FALSE(parse_multipart(two, "OTHER").has_value());
  // The first delimiter is followed by a bare LF, so the body is refused as a whole.
  EXPECT_FALSE(parse_multipart("--B\n" + kPart + "v", "B").has_value());
}

TEST(MultipartParse, HostileBodiesEndCleanly) {
  // Many tiny parts: each is read once.
  std::string many;
  // 100000 parts, each one reported exactly once.
  for (int i = 0; i < 100000; ++i) many += "--B\r\n" + kPart + "x\r\n";
  many += "--B--";
  auto parts = parse_multipart(many, "B");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->size(), 100000u);

  // Endless parts without a closing delimiter: the last one has no delimiter after it.
  std::string unclosed;
  for (int i = 0; i < 1000; ++i) unclosed += "--B\r\n" + kPart + "x\r\n";
  // The last part has no delimiter after its body, so 999 of 1000 come back; the result is
  // dereferenced on the expectation that a value is present.
  EXPECT_EQ(parse_multipart(unclosed, "B")->size(), 999u);

  // A megabyte of dashes against a long boundary made of dashes but one byte: a restart at every
  // '-' would compare the boundary a million times over.
  std::string boundary(4096, '-');
  // "--" plus this boundary is 4097 bytes that match any run of dashes up to the final 'x'; the
  // megabyte holds no 'x', so no delimiter exists anywhere in it.
  boundary.back() = 'x';
  std::string dashes(1 << 20, '-');
  MultipartParser parser(dashes, boundary);
  EXPECT_FALSE(parser.find_delimiter(0).has_value());
  EXPECT_FALSE(parse_multipart(dashes, boundary).has_value());

  // Header-like lines without an end, then a huge header block of nothing but names.
  std::string no_end = "--B\r\n" + std::string(1 << 20, 'a');
  // A megabyte with neither colon nor line end never finishes its header block, giving the same
  // error as "no header terminator".
  EXPECT_EQ(read_all(no_end), std::vector<std::string>{"error 2"});
  std::string header_flood = "--B\r\n";
  // 10000 well-formed lines exceed the 32-header limit and fail as 33 headers do.
  for (int i = 0; i < 10000; ++i) header_flood += "H: v\r\n";
  header_flood += "\r\nv\r\n--B--";
  EXPECT_EQ(read_all(header_flood), std::vector<std::string>{"error 3"});
}

// parse_header_block fills a caller-supplied array of kMaxHeaders slots and reports a status, the
// count of filled slots and the bytes consumed. Values are trimmed of spaces and tabs at both
// ends, and a bare LF ends a line as CRLF does. A lone CR, a space before the colon, an empty
// name, a folded line, a control byte or "(" in a name is invalid, and a block without its blank
// line is incomplete.
TEST(HeaderBlock, ParsesFieldLines) {
  struct Case {
    std::string block;
    HeaderBlockStatus status;
    std::vector<std::string> headers;  // "name=value"
  };
  using S = HeaderBlockStatus;
  const std::vector<Case> cases = {
      {"\r\n", S::complete, {}},
      {"A: 1\r\n\r\n", S::complete, {"A=1"}},
      {"A:1\r\nB: \t two words \t\r\n\r\n", S::complete, {"A=1", "B=two words"}},
      {"A:\r\n\r\n", S::complete, {"A="}},
      {"A: 1\nB: 2\n\n", S::complete, {"A=1", "B=2"}},
      {"A: caf\xC3\xA9\r\n\r\n", S::complete, {"A=caf\xC3\xA9"}},
      {"A: 1\r\n", S::incomplete, {}},
      {"A: 1", S::incomplete, {}},
      {"", S::incomplete, {}},
      {"A 1\r\n\r\n", S::invalid, {}},
      {": 1\r\n\r\n", S::invalid, {}},
      {"A : 1\r\n\r\n", S::invalid, {}},
      {"A: 1\r\n folded\r\n\r\n", S::invalid, {}},
      {"A: 1\rB: 2\r\n\r\n", S::invalid, {}},
      {"A: 1\x01\r\n\r\n", S::invalid, {}},
      {"A(: 1\r\n\r\n", S::invalid, {}},
      {"\rx", S::invalid, {}},
  };
  for (const Case& c : cases) {
    std::array<HeaderSlot, kMaxHeaders> slots;
    HeaderBlock block = parse_header_block(c.block, slots);
    EXPECT_EQ(block.status, c.status) << c.block;
    // Slots and counts are checked only for complete blocks.
    if (c.status != S::complete) continue;
    std::vector<std::string> got;
    for (std::size_t i = 0; i < block.count; ++i)
      got.push_back(std::string(slots[i].name) + "=" + std::string(slots[i].value));
    EXPECT_EQ(got, c.headers) << c.block;
    // Every complete case ends at its blank line, so consumed must cover the whole input.
    EXPECT_EQ(block.consumed, c.block.size()) << c.block;
  }
}
