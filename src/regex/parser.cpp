/*
 * Turns a UTF-8 pattern into an Ast in three passes. parse decodes it into code points, with byte
 * offsets for error messages. A prescan counts and names every capture group, so references may
 * point forward. A recursive-descent Parser then builds the tree term by term. Each parse_* method
 * reads from pos_ and leaves it after what it consumed; the first error is recorded once and moves
 * pos_ to the end, which ends every loop so callers can simply return. Escapes such as \d and '.'
 * become CodePointSets here, and the finished tree's height is checked against the nest limit.
 */
#include "regex/parser.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "regex/unicode_property.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::regex {

namespace {

// Lies above kMaxCodePoint, so it equals no decoded code point, and every test for a real
// character fails once the text is exhausted.
constexpr char32_t kNone = 0xFFFFFFFF;  // peek() past the end
// Caps ParseOptions::nest_limit, so even a larger requested limit keeps the recursion bounded.
constexpr std::uint32_t kMaxNestLimit = 1000;

using util::hex_digit_value;
using util::is_ascii_alpha;
using util::is_ascii_digit;
using util::is_high_surrogate;
using util::is_low_surrogate;

// Strict UTF-8 decoding. Fills the code points and, for error messages, the byte offset of each
// one (plus one past the end). Returns the byte offset of the first invalid sequence, or npos.
std::size_t decode_pattern(std::string_view s, std::u32string& out, std::vector<std::uint32_t>& offsets) {
  for (std::size_t i = 0; i < s.size();) {
    const util::Utf8Sequence sequence = util::read_utf8_sequence(s, i);
    if (!sequence.valid) return i;
    out.push_back(sequence.code_point);
    offsets.push_back(static_cast<std::uint32_t>(i));
    i += sequence.length;
  }
  // The extra end entry makes offsets one longer than the code points, so the index one past the
  // last character still maps to a byte offset: the pattern's length.
  offsets.push_back(static_cast<std::uint32_t>(s.size()));
  return std::string_view::npos;
}

CodePointSet digit_set() { return CodePointSet::of_range('0', '9'); }

CodePointSet word_set() {
  CodePointSet s = CodePointSet::of_range('0', '9');
  s.add_range('A', 'Z');
  s.add('_');
  s.add_range('a', 'z');
  return s;
}

CodePointSet space_set() {
  CodePointSet s = CodePointSet::of_range(0x09, 0x0D);
  for (char32_t c : {0x20, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF}) s.add(c);
  s.add_range(0x2000, 0x200A);
  return s;
}

// \d \D \s \S \w \W by their letter.
CodePointSet class_escape_set(char32_t letter) {
  switch (letter) {
    case 'd':
      return digit_set();
    case 'D':
      // The upper-case forms are complements over all code points, so \D, \S and \W also match
      // every character outside their ASCII or listed sets.
      return digit_set().complement();
    case 's':
      return space_set();
    case 'S':
      return space_set().complement();
    case 'w':
      return word_set();
    default:
      return word_set().complement();
  }
}

bool is_class_escape_letter(char32_t c) {
  return c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W';
}

// What one class atom stands for: a single character, or a set (from \d, \p{..} and the like).
struct ClassAtom {
  // When is_char is true the atom is c; otherwise it is `set`, or `property` when a \p escape
  // could not be turned into ranges.
  bool is_char = true;
  char32_t c = 0;
  CodePointSet set;
  std::optional<UnicodeProperty> property;
};

class Parser {
 public:
  Parser(std::u32string_view text, const std::vector<std::uint32_t>& offsets, const ParseOptions& options)
      : text_(text), offsets_(offsets), options_(options) {
    nest_limit_ = std::min(options.nest_limit, kMaxNestLimit);
  }

  Result<Ast> run() {
    // prescan must run first, because \N and \k<name> are checked against capture_count_ and
    // names_, which must already include groups appearing later in the text.
    prescan();
    Node root = parse_disjunction();
    // parse_alternative stops only at '|', ')' or the end, and parse_disjunction consumes every
    // '|'. Any leftover text therefore starts with an unbalanced ')', as in "a)b".
    if (!error_ && pos_ < text_.size()) fail("unmatched ')'", pos_);  // the only way to stop early
    // This covers nesting through repetitions, sequences and alternations, which depth_ (counting
    // groups only) does not limit.
    if (!error_ && height(root) > nest_limit_) fail("nesting limit exceeded", 0);
    if (error_) return std::move(*error_);
    Ast ast;
    ast.root = std::move(root);
    ast.capture_count = capture_count_;
    ast.group_names = std::move(names_);
    return ast;
  }

 private:
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : kNone;
  }
  bool at_end() const { return pos_ >= text_.size(); }

  // Records the first error only; returns an Empty node so callers can unwind simply.
  Node fail(const std::string& what, std::size_t at) {
    if (!error_) {
      // `at` is a code-point index; clamping keeps it inside offsets_, whose last entry is the
      // pattern's byte length.
      std::size_t byte = offsets_[std::min(at, offsets_.size() - 1)];
      error_ = Error{what + " at offset " + std::to_string(byte)};
    }
    pos_ = text_.size();  // stop every loop
    return make_empty();
  }

  // ---- capture groups are numbered before parsing, so \N and \k<name> may refer forward ----

  void prescan() {
    bool in_class = false;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      char32_t c = text_[i];
      // Skipping the escaped character keeps "\(" and "\[" from counting as a group or opening a
      // class.
      if (c == '\\') {
        ++i;
      } else if (in_class) {
        // Inside a class only ']' matters, so "[(]" adds no group.
        if (c == ']') in_class = false;
      } else if (c == '[') {
        in_class = true;
      } else if (c == '(') {
        // Any '(' not followed by '?' is a capture. "(?<" is one too, unless '=' or '!' follows,
        // which makes it a look-behind.
        if (i + 1 >= text_.size() || text_[i + 1] != '?') {
          ++capture_count_;
          names_.emplace_back();
        } else if (i + 2 < text_.size() && text_[i + 2] == '<' &&
                   !(i + 3 < text_.size() && (text_[i + 3] == '=' || text_[i + 3] == '!'))) {
          ++capture_count_;
          std::size_t p = i + 3;
          // An invalid name is stored as empty so later indices stay aligned; parse_group then
          // reports the bad name itself.
          names_.push_back(read_group_name(p).value_or(std::string()));
          has_named_groups_ = true;
        }
      }
    }
  }

  // A group name and its closing '>' starting at p; p moves past the '>'. Identifier rules are
  // relaxed to: ASCII letters, '$', '_' and any non-ASCII character, plus digits after the first.
  std::optional<std::string> read_group_name(std::size_t& p) const {
    std::string name;
    std::size_t start = p;
    while (p < text_.size() && text_[p] != '>') {
      char32_t c = text_[p];
      // The p > start test forbids a leading digit: "a1" is accepted and "1a" is not.
      bool ok = is_ascii_alpha(c) || c == '$' || c == '_' || c >= 0x80 || (p > start && is_ascii_digit(c));
      if (!ok) return std::nullopt;
      util::append_utf8(name, c);
      ++p;
    }
    // A missing '>' and an empty "<>" both fail. p is then left where scanning stopped, and
    // callers discard it.
    if (p >= text_.size() || name.empty()) return std::nullopt;
    ++p;
    return name;
  }

  // ---- structure ----

  Node parse_disjunction() {
    std::vector<Node> alternatives;
    alternatives.push_back(parse_alternative());
    while (!error_ && peek() == '|') {
      ++pos_;
      alternatives.push_back(parse_alternative());
    }
    // make_concat and make_alternation collapse single items, so "a" is a bare Literal and "a|" is
    // an Alternation of 'a' and Empty.
    return make_alternation(std::move(alternatives));
  }

  Node parse_alternative() {
    std::vector<Node> items;
    while (!error_ && !at_end() && peek() != '|' && peek() != ')') items.push_back(parse_term());
    return make_concat(std::move(items));
  }

  Node parse_term() {
    std::size_t start = pos_;
    char32_t c = peek();
    switch (c) {
      case '^':
        ++pos_;
        return make_assertion(AssertionKind::StartOfText);
      case '$':
        ++pos_;
        return make_assertion(AssertionKind::EndOfText);
      case '\\':
        // \b and \B are returned here without parse_quantifier. A quantifier after them reaches
        // parse_term again and fails with "nothing to repeat", and the same happens after ^ and $.
        if (peek(1) == 'b' || peek(1) == 'B') {
          pos_ += 2;
          return make_assertion(text_[start + 1] == 'b' ? AssertionKind::WordBoundary
                                                        : AssertionKind::NotWordBoundary);
        }
        return parse_quantifier(parse_atom_escape());
      case '(':
        // Look-behinds are tested first and never quantified; look-aheads go through
        // parse_quantifier, so "(?=a)*" parses.
        if (peek(1) == '?' && peek(2) == '<' && (peek(3) == '=' || peek(3) == '!'))
          return parse_look_around(
              peek(3) == '=' ? AssertionKind::LookBehind : AssertionKind::NegativeLookBehind, 4);
        if (peek(1) == '?' && (peek(2) == '=' || peek(2) == '!'))
          return parse_quantifier(parse_look_around(
              peek(2) == '=' ? AssertionKind::LookAhead : AssertionKind::NegativeLookAhead, 3));
        return parse_quantifier(parse_group());
      case '.':
        ++pos_;
        return parse_quantifier(make_class(dot_set()));
      case '[':
        return parse_quantifier(parse_class());
      case '*':
      case '+':
      case '?':
        return fail("nothing to repeat", start);
      case '{': {
        // A complete quantifier at the start of a term has nothing to repeat, as in "{2}" or
        // "a|{2}", and is an error. Any other '{' is a literal that may itself be quantified.
        std::uint32_t lo = 0;
        std::optional<std::uint32_t> hi;
        if (braced_quantifier_at(pos_, lo, hi)) return fail("nothing to repeat", start);
        ++pos_;
        return parse_quantifier(make_literal('{'));
      }
      // Every other character, including a lone ']' or '}', is a literal. '|' and ')' never get
      // here because parse_alternative stops at them.
      default:
        ++pos_;
        return parse_quantifier(make_literal(c));
    }
  }

  CodePointSet dot_set() const {
    // Collects the excluded line terminators and complements them, so '.' matches every other code
    // point, including those outside the BMP.
    CodePointSet excluded;
    excluded.add('\n');
    if (!options_.dot_excludes_only_line_feed) {
      excluded.add('\r');
      excluded.add_range(0x2028, 0x2029);
    }
    return excluded.complement();
  }

  // Reads "{n}", "{n,}" or "{n,m}" at p; returns the position after '}' or 0 when there is none.
  std::size_t braced_quantifier_at(std::size_t p, std::uint32_t& lo, std::optional<std::uint32_t>& hi) const {
    if (p >= text_.size() || text_[p] != '{') return 0;
    ++p;
    auto number = [&](std::uint32_t& out) {
      std::size_t begin = p;
      std::uint64_t v = 0;
      while (p < text_.size() && is_ascii_digit(text_[p])) {
        // Digits saturate at the largest uint32_t instead of wrapping, so "{99999999999}" stays a
        // huge count rather than becoming a small one.
        v = std::min<std::uint64_t>(v * 10 + (text_[p] - '0'), std::numeric_limits<std::uint32_t>::max());
        ++p;
      }
      out = static_cast<std::uint32_t>(v);
      return p > begin;
    };
    if (!number(lo)) return 0;
    // "{n}" gives hi = lo, "{n,}" gives no upper bound and "{n,m}" gives hi = m. "{,5}" has no
    // first number, so it is not a quantifier.
    hi = lo;
    if (p < text_.size() && text_[p] == ',') {
      ++p;
      std::uint32_t m = 0;
      if (number(m))
        hi = m;
      else
        hi = std::nullopt;
    }
    if (p >= text_.size() || text_[p] != '}') return 0;
    // The result points past '}', so it is never 0, which leaves 0 free to mean "no quantifier".
    return p + 1;
  }

  Node parse_quantifier(Node atom) {
    if (error_) return atom;
    std::size_t start = pos_;
    std::uint32_t lo = 0;
    std::optional<std::uint32_t> hi;
    switch (peek()) {
      case '*':
        ++pos_;
        break;
      case '+':
        lo = 1;
        ++pos_;
        break;
      case '?':
        hi = 1;
        ++pos_;
        break;
      case '{': {
        std::size_t end = braced_quantifier_at(pos_, lo, hi);
        // Without a full quantifier the '{' stays for the next parse_term, which reads it as a
        // literal: "a{,5}" is 'a', '{', ',', '5', '}'.
        if (end == 0) return atom;  // a literal '{' follows
        pos_ = end;
        // Only an explicit upper bound can be out of order: "{5,3}" fails, while "{5,}" does not.
        if (hi && *hi < lo) return fail("numbers out of order in {} quantifier", start);
        break;
      }
      default:
        return atom;
    }
    bool greedy = true;
    if (peek() == '?') {
      greedy = false;
      ++pos_;
    }
    return make_repetition(std::move(atom), lo, hi, greedy);
  }

  bool enter_group(std::size_t start) {
    // depth_ counts open groups, look-arounds included, and stops the parser's own recursion
    // before it goes deeper than the limit.
    if (++depth_ > nest_limit_) {
      fail("nesting limit exceeded", start);
      return false;
    }
    return true;
  }

  // Parses the body after an opening of `skip` characters, then the ')'.
  Node parse_group_body(std::size_t start, std::size_t skip) {
    // `skip` is the length of the opening: 1 for "(", 3 for "(?:", "(?=" and "(?!", 4 for
    // look-behinds, and the whole "(?<name>" for named groups.
    if (!enter_group(start)) return make_empty();
    pos_ += skip;
    Node body = parse_disjunction();
    --depth_;
    if (error_) return body;
    // Without a ')' here the text has ended, because the body stops only at ')' or the end.
    if (peek() != ')') return fail("missing ')'", start);
    ++pos_;
    return body;
  }

  Node parse_look_around(AssertionKind kind, std::size_t skip) {
    std::size_t start = pos_;
    if (!options_.allow_look_around) return fail("look-around assertions are not supported", start);
    return make_look_around(kind, parse_group_body(start, skip));
  }

  Node parse_group() {
    std::size_t start = pos_;
    if (peek(1) != '?') {
      // Indices are taken in the order the '(' characters appear, the same order prescan counted
      // them, so they line up with names_ and capture_count_.
      std::uint32_t index = next_capture_++;
      return make_group(parse_group_body(start, 1), index);
    }
    if (peek(2) == ':') return make_group(parse_group_body(start, 3));
    // Every other "(?" form, such as "(?i)", "(?P<n>" or "(?#", is rejected here.
    if (peek(2) != '<') return fail("invalid group", start);
    std::size_t p = pos_ + 3;
    std::optional<std::string> name = read_group_name(p);
    if (!name) return fail("invalid capture group name", pos_ + 3);
    std::uint32_t index = next_capture_++;
    // names_ already holds every group's name from prescan, so only earlier groups are compared.
    // In "(?<a>x)(?<a>y)" the second group (index 2) finds "a" at names_[0] and fails at its name.
    auto earlier = names_.begin() + std::min<std::size_t>(index - 1, names_.size());
    if (std::find(names_.begin(), earlier, *name) != earlier)
      return fail("duplicate capture group name", pos_ + 3);
    // p - pos_ is the length of "(?<name>", so the body starts after the '>'.
    return make_group(parse_group_body(start, p - pos_), index, std::move(*name));
  }

  // ---- escapes ----

  // After a '\' outside a class.
  Node parse_atom_escape() {
    std::size_t start = pos_;
    ++pos_;
    char32_t c = peek();
    if (c == kNone) return fail("\\ at end of pattern", start);
    if (is_class_escape_letter(c)) {
      ++pos_;
      return make_class(class_escape_set(c));
    }
    if (c == 'p' || c == 'P') {
      ClassAtom a = parse_property(start);
      return class_from_atom(std::move(a));
    }
    if (c == 'k') {
      // Without named groups \k is an error, not a literal 'k'.
      if (!has_named_groups_) return fail("invalid escape \\k", start);
      std::size_t p = pos_ + 1;
      std::optional<std::string> name;
      if (p < text_.size() && text_[p] == '<') {
        ++p;
        name = read_group_name(p);
      }
      if (!name) return fail("invalid named reference", start);
      // The group number is the name's position in names_ plus one. Forward references resolve
      // too, because prescan saw every name.
      auto it = std::find(names_.begin(), names_.end(), *name);
      if (it == names_.end()) return fail("reference to undefined group name", start);
      pos_ = p;
      // The name is resolved first, so an unknown name is reported even when back-references are
      // disabled.
      if (!options_.allow_back_references) return fail("back-references are not supported", start);
      return make_back_reference(static_cast<std::uint32_t>(it - names_.begin()) + 1, std::move(*name));
    }
    if (c >= '1' && c <= '9') {
      std::uint64_t n = 0;
      while (is_ascii_digit(peek())) {
        // Reads every following digit, so "\12" is group 12, not group 1 followed by '2'.
        // Saturation keeps a huge number above capture_count_.
        n = std::min<std::uint64_t>(n * 10 + (peek() - '0'), std::numeric_limits<std::uint32_t>::max());
        ++pos_;
      }
      // capture_count_ counts every group in the pattern, so a reference to a later group is
      // accepted. "\8" with fewer groups is an error, not a literal.
      if (n > capture_count_) return fail("reference to non-existent group", start);
      if (!options_.allow_back_references) return fail("back-references are not supported", start);
      return make_back_reference(static_cast<std::uint32_t>(n));
    }
    std::optional<char32_t> ch = character_escape(start, false);
    // character_escape has already recorded the error; the Empty node only serves the callers'
    // unwinding.
    if (!ch) return make_empty();
    return make_literal(*ch);
  }

  // The escapes that stand for one character, shared by atoms and classes; pos_ is on the
  // character after '\'. Returns nullopt after recording an error.
  std::optional<char32_t> character_escape(std::size_t start, bool in_class) {
    char32_t c = peek();
    // pos_ moves past the escape letter before the switch, and the cases read any further
    // characters from there.
    ++pos_;
    switch (c) {
      case 'f':
        return 0x0C;
      case 'n':
        return 0x0A;
      case 'r':
        return 0x0D;
      case 't':
        return 0x09;
      case 'v':
        return 0x0B;
      case '0':
        // "\0" is NUL only when no digit follows; "\01" falls through to the invalid-escape error.
        if (is_ascii_digit(peek())) break;
        return 0;
      case 'c': {
        char32_t l = peek();
        if (is_ascii_alpha(l) || (in_class && (is_ascii_digit(l) || l == '_'))) {
          ++pos_;
          // Keeps the low five bits: 'A' (65) and 'a' (97) both give 1, and inside a class '1'
          // (49) gives 17 and '_' (95) gives 31.
          return l % 32;
        }
        fail("invalid \\c escape", start);
        return std::nullopt;
      }
      case 'x': {
        int h1 = hex_digit_value(peek());
        int h2 = h1 < 0 ? -1 : hex_digit_value(peek(1));
        if (h2 < 0) {
          fail("invalid \\x escape", start);
          return std::nullopt;
        }
        pos_ += 2;
        // Exactly two hex digits are needed, and h2 is negative whenever h1 is. "\x41" gives 4 *
        // 16 + 1 = 65.
        return static_cast<char32_t>(h1 * 16 + h2);
      }
      case 'u':
        return unicode_escape(start);
      default:
        // A non-alphanumeric character escapes to itself ("\-", "\/", a non-ASCII letter). Letters
        // and digits without a meaning, such as "\a" or a digit inside a class, fall through to
        // the error.
        if (!is_ascii_alpha(c) && !is_ascii_digit(c)) return c;
        break;
    }
    fail(in_class ? "invalid escape in character class" : "invalid escape", start);
    return std::nullopt;
  }

  // After "\u": "{H...}" or "HHHH", the latter joined with a following low-surrogate escape.
  std::optional<char32_t> unicode_escape(std::size_t start) {
    if (peek() == '{') {
      std::size_t p = pos_ + 1;
      std::uint32_t v = 0;
      // Digit collection stops once v exceeds kMaxCodePoint, so v stays at most 0x10FFFF * 16 + 15
      // and cannot overflow; the check below then rejects it.
      while (p < text_.size() && hex_digit_value(text_[p]) >= 0 && v <= kMaxCodePoint) {
        v = v * 16 + static_cast<std::uint32_t>(hex_digit_value(text_[p]));
        ++p;
      }
      if (p == pos_ + 1 || p >= text_.size() || text_[p] != '}' || v > kMaxCodePoint) {
        fail("invalid \\u escape", start);
        return std::nullopt;
      }
      pos_ = p + 1;
      return static_cast<char32_t>(v);
    }
    auto four_hex = [&](std::size_t p) -> std::optional<char32_t> {
      char32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        int h = p + k < text_.size() ? hex_digit_value(text_[p + k]) : -1;
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(h);
      }
      return v;
    };
    std::optional<char32_t> unit = four_hex(pos_);
    if (!unit) {
      fail("invalid \\u escape", start);
      return std::nullopt;
    }
    pos_ += 4;
    if (is_high_surrogate(*unit) && peek() == '\\' && peek(1) == 'u') {
      std::optional<char32_t> low = four_hex(pos_ + 2);
      if (low && is_low_surrogate(*low)) {
        pos_ += 6;
        return util::combine_surrogates(*unit, *low);
      }
    }
    return unit;
  }

  // After '\' with pos_ on 'p' or 'P'.
  ClassAtom parse_property(std::size_t start) {
    ClassAtom atom;
    // is_char is false from the start, so a failed atom is an empty set; callers check error_
    // before using it.
    atom.is_char = false;
    bool negated = peek() == 'P';
    ++pos_;
    if (peek() != '{') {
      fail("invalid property escape", start);
      return atom;
    }
    std::size_t p = pos_ + 1;
    std::string name;
    std::string value;
    std::string* part = &name;
    for (; p < text_.size() && text_[p] != '}'; ++p) {
      char32_t c = text_[p];
      // Only the first '=' switches to the value. A second '=' or any other character ends the
      // scan, and the '}' check below then fails.
      if (c == '=' && part == &name) {
        part = &value;
      } else if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '_') {
        part->push_back(static_cast<char>(c));
      } else {
        break;
      }
    }
    if (p >= text_.size() || text_[p] != '}' || name.empty() || (part == &value && value.empty())) {
      fail("invalid property escape", start);
      return atom;
    }
    pos_ = p + 1;
    // A property that resolves to ranges becomes an exact set, complemented for \P. Any other
    // property is kept as a UnicodeProperty with its negation, and only after both lookups below
    // succeed.
    if (std::optional<CodePointSet> ranges = property_as_ranges(name, value)) {
      atom.set = negated ? ranges->complement() : std::move(*ranges);
      return atom;
    }
    std::optional<std::string> pcre2_text = pcre2_property(name, value);
    if (!pcre2_text) {
      fail("unknown Unicode property", start);
      return atom;
    }
    if (!pcre2_knows_property(*pcre2_text)) {
      fail("unsupported Unicode property", start);
      return atom;
    }
    atom.property = UnicodeProperty{std::move(name), std::move(value), negated};
    return atom;
  }

  // ---- classes ----

  Node parse_class() {
    std::size_t start = pos_;
    ++pos_;
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    std::vector<CodePointRange> ranges;
    std::vector<UnicodeProperty> properties;
    // Single characters become one-point ranges and escape sets are copied as ranges; from_ranges
    // merges them all once, after the loop.
    auto add = [&](ClassAtom& a) {
      if (a.is_char)
        ranges.push_back({a.c, a.c});
      else if (a.property)
        properties.push_back(std::move(*a.property));
      else
        ranges.insert(ranges.end(), a.set.ranges().begin(), a.set.ranges().end());
    };
    while (true) {
      if (error_) return make_empty();
      if (at_end()) return fail("unterminated character class", start);
      if (peek() == ']') {
        ++pos_;
        break;
      }
      std::size_t atom_start = pos_;
      ClassAtom first = parse_class_atom();
      if (error_) return make_empty();
      // '-' is a range operator only when something other than ']' follows, so "[a-]" is 'a' and
      // '-'. With nothing after it, "[a-" adds 'a', then reads '-' as an atom and fails as
      // unterminated.
      if (peek() == '-' && peek(1) != ']' && peek(1) != kNone) {
        ++pos_;
        ClassAtom last = parse_class_atom();
        if (error_) return make_empty();
        if (first.is_char && last.is_char) {
          // Reversed endpoints such as "[z-a]" are an error, reported at the first endpoint.
          if (first.c > last.c) return fail("range out of order in character class", atom_start);
          ranges.push_back({first.c, last.c});
        } else {
          add(first);
          ranges.push_back({'-', '-'});
          add(last);
        }
        continue;
      }
      add(first);
    }
    CodePointSet set = CodePointSet::from_ranges(std::move(ranges));
    // Without properties the negation is applied now. With properties the set stays unnegated and
    // the flag is stored, because such a class matches negated XOR (in set or has a property).
    if (properties.empty()) return make_class(negated ? set.complement() : std::move(set));
    Node node = make_class(std::move(set));
    node.properties = std::move(properties);
    node.negated = negated;
    return node;
  }

  ClassAtom parse_class_atom() {
    ClassAtom atom;
    std::size_t start = pos_;
    char32_t c = peek();
    ++pos_;
    if (c != '\\') {
      atom.c = c;
      return atom;
    }
    c = peek();
    if (c == kNone) {
      fail("unterminated character class", start);
      return atom;
    }
    // Inside a class "\b" is backspace, not a word boundary.
    if (c == 'b') {
      ++pos_;
      atom.c = 0x08;
      return atom;
    }
    if (c == '-') {
      ++pos_;
      atom.c = '-';
      return atom;
    }
    if (is_class_escape_letter(c)) {
      ++pos_;
      atom.is_char = false;
      atom.set = class_escape_set(c);
      return atom;
    }
    if (c == 'p' || c == 'P') return parse_property(start);
    std::optional<char32_t> ch = character_escape(start, true);
    // On error ch is empty and the atom keeps c = 0; parse_class checks error_ before using it.
    if (ch) atom.c = *ch;
    return atom;
  }

  static Node class_from_atom(ClassAtom a) {
    // A plain atom becomes an exact class. A property atom becomes a class with an empty set and
    // that one property, whose negation stays in the property's own flag.
    if (!a.property) return make_class(std::move(a.set));
    Node node = make_class(CodePointSet());
    node.properties.push_back(std::move(*a.property));
    return node;
  }

  // Height over the nodes that nest; the parser's own recursion is already bounded by the
  // group depth, and every group adds at least one level here, so this stays shallow too.
  static std::uint32_t height(const Node& n) {
    std::uint32_t below = 0;
    for (const Node& child : n.children) below = std::max(below, height(child));
    bool nests = n.kind == NodeKind::Group || n.kind == NodeKind::Repetition || n.kind == NodeKind::Concat ||
                 n.kind == NodeKind::Alternation || n.is_look_around();
    // Each nesting kind adds one level: "(a)" is a Group over a Literal (height 1), and "((a)*)"
    // is Group, Repetition, Group (height 3).
    return below + (nests ? 1 : 0);
  }

  std::u32string_view text_;
  const std::vector<std::uint32_t>& offsets_;
  const ParseOptions& options_;
  std::uint32_t nest_limit_ = 250;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
  std::uint32_t capture_count_ = 0;
  // Starts at 1 because capture index 0 means a non-capturing group.
  std::uint32_t next_capture_ = 1;
  std::vector<std::string> names_;
  bool has_named_groups_ = false;
  std::optional<Error> error_;
};

}  // namespace

Result<Ast> parse(std::string_view pattern, const ParseOptions& options) {
  std::u32string text;
  std::vector<std::uint32_t> offsets;
  text.reserve(pattern.size());
  offsets.reserve(pattern.size() + 1);
  // The limit is in bytes and is checked before any decoding.
  if (pattern.size() > options.max_length)
    return Error{"pattern longer than " + std::to_string(options.max_length) + " bytes"};
  std::size_t bad = decode_pattern(pattern, text, offsets);
  if (bad != std::string_view::npos) return Error{"invalid UTF-8 at offset " + std::to_string(bad)};
  // The Parser holds views and references to text, offsets and options, which stay alive as this
  // call's locals and parameter until run() returns.
  return Parser(text, offsets, options).run();
}

}  // namespace vt::regex
