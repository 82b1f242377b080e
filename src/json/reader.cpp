#include "json/reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "util/ascii.h"
#include "util/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt::json {

namespace {

// Bytes that a string copies as they are: printable ASCII other than '"' and '\\'.
constexpr auto kPlainStringByte = [] {
  struct Table {
    bool plain[256] = {};
  } t;
  for (int c = 0x20; c < 0x80; ++c) t.plain[c] = c != '"' && c != '\\';
  return t;
}();

bool is_plain(char c) { return kPlainStringByte.plain[static_cast<unsigned char>(c)]; }

// Skips plain string bytes sixteen at a time (SSE2) or eight at a time while a block holds none
// of '"', '\\', a control byte or a non-ASCII byte; a block that holds one gives its position at
// once (SSE2), or the byte loop finds it.
const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed comparison: control bytes and the bytes from 0x80 up (negative) are both below ' '.
    const __m128i stop =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)),
                     _mm_cmplt_epi8(chunk, space));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    std::uint64_t stop = has_zero_byte(word ^ (kOnes * '"')) | has_zero_byte(word ^ (kOnes * '\\')) |
                         (((word - kOnes * 0x20) | word) & kHighs);
    if (stop != 0) break;
    p += 8;
  }
  while (p < end && is_plain(*p)) ++p;
  return p;
}

bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first byte from `p` on that is not JSON white space (or `end`).
const char* skip_white_space(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i white = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\t'))));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(white));
    if (mask != 0xFFFF) return p + std::countr_one(mask);
    p += 16;
  }
#endif
  while (p < end && is_white_space(*p)) ++p;
  return p;
}

// Containers are parsed with an explicit stack rather than recursion: the finished children of
// every open container wait on one shared stack (`items_` or `members_`) and are moved into an
// exactly sized vector (in the document's arena) when the container closes, so no vector grows
// element by element.

// An open container: whether it is an object, and its first child on the shared stack.
struct Frame {
  bool is_object;
  std::size_t start;
};

// A member read while its object is open: its key as a place in the text (or, for a key that
// escapes anything, in the parse's buffer of unescaped keys), made into a string only when the
// object closes, in the member's final place.
struct PendingMember {
  std::size_t key_begin;
  std::size_t key_size;
  bool unescaped;  // the key is in the buffer of unescaped keys
  Value value;
};

// The parse stacks, kept by each thread from one parse to the next, so that a small body (a
// recorded request's or response's) allocates nothing but its own values. They are emptied after
// every parse, and released when a large one has grown them beyond kKeptEntries.
struct Stacks {
  std::vector<Frame> frames;
  std::vector<Value> items;
  std::vector<PendingMember> members;
  std::string unescaped_keys;
  bool in_use = false;
};
constexpr std::size_t kKeptEntries = 1024;

class Parser {
 public:
  // The values are made in `arena`, the thread's arena while the parse runs.
  Parser(std::string_view text, std::size_t max_depth, DocumentArena& arena)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        max_depth_(max_depth),
        arena_(arena),
        stacks_(take_stacks()),
        frames_(stacks_.frames),
        items_(stacks_.items),
        members_(stacks_.members),
        unescaped_keys_(stacks_.unescaped_keys) {}
  ~Parser() { give_back(); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  Result<Value> run() {
    Value result;
    if (!parse_document(result)) return Error{std::move(message_)};
    return result;
  }

 private:
  // The thread's stacks, or stacks of this parse's own while the thread's are taken (a parse
  // started from within another: nothing does that today).
  Stacks& take_stacks() {
    thread_local Stacks kept;
    if (kept.in_use) return own_;
    kept.in_use = true;
    return kept;
  }
  void give_back() {
    auto release = [](auto& stack, std::size_t keep) {
      stack.clear();
      if (stack.capacity() > keep) std::exchange(stack, {});
    };
    release(frames_, kKeptEntries);
    release(items_, kKeptEntries);
    release(members_, kKeptEntries);
    release(unescaped_keys_, kKeptEntries * 16);
    stacks_.in_use = false;
  }

  bool parse_document(Value& result);
  bool parse_key();
  bool parse_string(std::string& out);
  bool parse_escape(std::string& out);
  bool read_hex4(std::uint32_t& cp);
  bool parse_number(Value& out);
  bool parse_literal(std::string_view word, Value value, Value& out);
  bool open_container();
  Object take_members(std::size_t start);

  void skip_ws() {
    // Most bytes met here are no white space: one comparison tells so for all but the controls.
    if (p_ == end_ || static_cast<unsigned char>(*p_) > ' ') return;
    // One space alone (after the ", " and ": " of text written on one line) is stepped over here.
    if (*p_ == ' ' && end_ - p_ > 1 && static_cast<unsigned char>(p_[1]) > ' ') {
      ++p_;
      return;
    }
    // A run of white space is mostly a line's end and its indentation: sixteen bytes at a time.
    p_ = skip_white_space(p_, end_);
  }

  // Records "<what> at line L column C". `at` is the offending byte, or the end of the text for
  // an early end (the column then names the last byte read).
  bool fail(const char* what, const char* at) {
    std::size_t line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < at; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    std::size_t column = static_cast<std::size_t>(at - line_start) + (at < end_ ? 1 : 0);
    message_ = std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return false;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::size_t max_depth_;
  DocumentArena& arena_;
  Stacks own_;
  Stacks& stacks_;
  std::vector<Frame>& frames_;
  std::vector<Value>& items_;
  std::vector<PendingMember>& members_;
  std::string& unescaped_keys_;
  std::string message_;
};

bool Parser::open_container() {
  if (frames_.size() >= max_depth_) return fail("recursion limit exceeded", p_);
  ++p_;
  skip_ws();
  return true;
}

// Keys differ in their first byte more often than not: that byte settles most comparisons.
bool key_less(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

// The members of the closing object (from `start` on the member stack), moved into an exactly
// sized vector. Those of an object of ordinary size are moved in key order (stable: a repeated
// key's members stay in document order, for the object made of them to keep the last): placing
// each member once where it belongs costs less than sorting the members themselves afterwards.
Object Parser::take_members(std::size_t start) {
  auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
  const std::size_t count = members_.size() - start;
  auto key = [&](const PendingMember& member) {
    return std::string_view((member.unescaped ? unescaped_keys_.data() : begin_) + member.key_begin,
                            member.key_size);
  };
  auto take = [&](Object& members, PendingMember& member) {
    members.emplace_back(std::piecewise_construct, std::forward_as_tuple(key(member)),
                         std::forward_as_tuple(std::move(member.value)));
  };
  constexpr std::size_t kMostOrdered = 64;
  Object members;
  members.reserve(count);
  if (count <= kMostOrdered) {
    std::uint8_t order[kMostOrdered];
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t j = i;
      const std::string_view placing = key(first[static_cast<std::ptrdiff_t>(i)]);
      while (j > 0 && key_less(placing, key(first[order[j - 1]]))) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t k = 0; k < count; ++k) take(members, first[order[k]]);
  } else {
    for (auto member = first; member != members_.end(); ++member) take(members, *member);
  }
  members_.erase(first, members_.end());
  return members;
}

bool Parser::parse_document(Value& result) {
  Value value;
  for (;;) {
    skip_ws();
    if (p_ == end_) return fail("EOF while parsing a value", p_);
    switch (*p_) {
      case '[':
        if (!open_container()) return false;
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          value = arena_.array();
          break;
        }
        frames_.push_back({false, items_.size()});
        continue;
      case '{':
        if (!open_container()) return false;
        if (p_ < end_ && *p_ == '}') {
          ++p_;
          value = arena_.object();
          break;
        }
        frames_.push_back({true, members_.size()});
        if (!parse_key()) return false;
        continue;
      case '"': {
        ++p_;
        const char* run = p_;
        const char* stop = skip_plain(p_, end_);
        if (stop < end_ && *stop == '"') {
          value =
              arena_.string(std::string_view(run, static_cast<std::size_t>(stop - run)));  // plain bytes only
          p_ = stop + 1;
          break;
        }
        std::string text;
        if (!parse_string(text)) return false;
        value = arena_.string(std::move(text));
        break;
      }
      case 't':
        if (!parse_literal("true", Value::boolean(true), value)) return false;
        break;
      case 'f':
        if (!parse_literal("false", Value::boolean(false), value)) return false;
        break;
      case 'n':
        if (!parse_literal("null", Value(), value)) return false;
        break;
      default:
        if (*p_ != '-' && !util::is_ascii_digit(*p_)) return fail("expected value", p_);
        if (!parse_number(value)) return false;
        break;
    }

    // A value is complete: hand it to the open container, and close every container that ends
    // right after it, until one continues with another value.
    for (;;) {
      skip_ws();
      if (frames_.empty()) {
        if (p_ != end_) return fail("trailing characters", p_);
        result = std::move(value);
        return true;
      }
      const Frame top = frames_.back();
      if (!top.is_object) {
        items_.push_back(std::move(value));
        if (p_ == end_) return fail("EOF while parsing a list", p_);
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ < end_ && *p_ == ']') return fail("trailing comma", p_);
          break;
        }
        if (*p_ != ']') return fail("expected `,` or `]`", p_);
        ++p_;
        auto first = items_.begin() + static_cast<std::ptrdiff_t>(top.start);
        value = arena_.array(Array(std::make_move_iterator(first), std::make_move_iterator(items_.end())));
        items_.erase(first, items_.end());
      } else {
        members_.back().value = std::move(value);
        if (p_ == end_) return fail("EOF while parsing an object", p_);
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ < end_ && *p_ == '}') return fail("trailing comma", p_);
          if (!parse_key()) return false;
          break;
        }
        if (*p_ != '}') return fail("expected `,` or `}`", p_);
        ++p_;
        value = arena_.object(take_members(top.start));
      }
      frames_.pop_back();
    }
  }
}

// A member key and its colon; the member waits on `members_` for its value.
bool Parser::parse_key() {
  skip_ws();
  if (p_ == end_) return fail("EOF while parsing an object", p_);
  if (*p_ != '"') return fail("key must be a string", p_);
  ++p_;
  const char* run = p_;
  const char* stop = skip_plain(p_, end_);
  if (stop < end_ && *stop == '"') {
    // A key of plain bytes only, the usual kind: its place in the text.
    const auto at = static_cast<std::size_t>(run - begin_);
    members_.push_back(PendingMember{at, static_cast<std::size_t>(stop - run), false, Value()});
    p_ = stop + 1;
  } else {
    std::string text;
    if (!parse_string(text)) return false;
    members_.push_back(PendingMember{unescaped_keys_.size(), text.size(), true, Value()});
    unescaped_keys_ += text;
  }
  skip_ws();
  if (p_ == end_) return fail("EOF while parsing an object", p_);
  if (*p_ != ':') return fail("expected `:`", p_);
  ++p_;
  return true;
}

// Reads the rest of a string whose opening quote is consumed.
bool Parser::parse_string(std::string& out) {
  const char* run = p_;
  p_ = skip_plain(p_, end_);
  out.assign(run, p_);
  for (;;) {
    if (p_ == end_) return fail("EOF while parsing a string", p_);
    const char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      ++p_;
      if (!parse_escape(out)) return false;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      return fail("control character (\\u0000-\\u001F) found while parsing a string", p_);
    } else {
      std::size_t n = util::utf8_sequence_length(std::string_view(p_, static_cast<std::size_t>(end_ - p_)));
      if (n == 0) return fail("invalid unicode code point", p_);
      out.append(p_, n);
      p_ += n;
    }
    run = p_;
    p_ = skip_plain(p_, end_);
    out.append(run, p_);
  }
}

bool Parser::read_hex4(std::uint32_t& cp) {
  if (end_ - p_ < 4) return fail("EOF while parsing a string", end_);
  cp = 0;
  for (int i = 0; i < 4; ++i) {
    int h = util::hex_digit_value(p_[i]);
    if (h < 0) return fail("invalid escape", p_ + i);
    cp = (cp << 4) | static_cast<std::uint32_t>(h);
  }
  p_ += 4;
  return true;
}

// The escape after a consumed backslash.
bool Parser::parse_escape(std::string& out) {
  if (p_ == end_) return fail("EOF while parsing a string", p_);
  const char c = *p_++;
  switch (c) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return fail("invalid escape", p_ - 1);
  }
  const char* escape_start = p_ - 2;
  std::uint32_t cp = 0;
  if (!read_hex4(cp)) return false;
  if (util::is_low_surrogate(cp)) return fail("lone trailing surrogate in hex escape", escape_start);
  if (util::is_high_surrogate(cp)) {
    // A leading surrogate must be followed at once by the escape of a trailing one.
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
      return fail("lone leading surrogate in hex escape", escape_start);
    }
    p_ += 2;
    std::uint32_t low = 0;
    if (!read_hex4(low)) return false;
    if (!util::is_low_surrogate(low)) return fail("lone leading surrogate in hex escape", escape_start);
    cp = util::combine_surrogates(cp, low);
  }
  util::append_utf8(out, cp);
  return true;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
bool Parser::parse_number(Value& out) {
  const char* start = p_;
  if (*p_ == '-') ++p_;
  if (p_ == end_) return fail("EOF while parsing a value", p_);
  if (*p_ == '0') {
    ++p_;
    if (p_ < end_ && util::is_ascii_digit(*p_)) return fail("invalid number", p_);
  } else if (util::is_ascii_digit(*p_)) {
    while (p_ < end_ && util::is_ascii_digit(*p_)) ++p_;
  } else {
    return fail("invalid number", p_);
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_) return fail("EOF while parsing a value", p_);
    if (!util::is_ascii_digit(*p_)) return fail("invalid number", p_);
    while (p_ < end_ && util::is_ascii_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return fail("EOF while parsing a value", p_);
    if (!util::is_ascii_digit(*p_)) return fail("invalid number", p_);
    while (p_ < end_ && util::is_ascii_digit(*p_)) ++p_;
  }
  out = Value::number(std::string_view(start, static_cast<std::size_t>(p_ - start)));
  return true;
}

bool Parser::parse_literal(std::string_view word, Value value, Value& out) {
  for (char expected : word) {
    if (p_ == end_) return fail("EOF while parsing a value", p_);
    if (*p_ != expected) return fail("expected ident", p_);
    ++p_;
  }
  out = std::move(value);
  return true;
}

}  // namespace

Result<Value> parse_json_text(std::string_view text, std::size_t max_depth) {
  // Every value is complete when it is made: a string is read before its box is made, and a
  // container's elements before the container.
  DocumentArena arena(text.size(), DocumentArena::Values::final);
  Result<Value> parsed = Parser(text, max_depth, arena).run();
  if (!parsed) return parsed;
  return arena.finish(std::move(parsed).value());
}

}  // namespace vt::json
