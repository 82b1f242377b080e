/*
 * Parses URL text into a Url: one serialised string plus spans marking scheme, userinfo, host,
 * path, query and fragment. Without a base, parse_url first tries plain_serialisation, which
 * accepts only http and https text already in serialised form and builds the spans directly.
 * Everything else is preprocessed and fed byte by byte to UrlParser's state machine, which builds
 * each component in its own string, percent-encoding bytes as each state reads them, and joins
 * them in serialize(). A base, when given, supplies scheme, authority, path and query to relative
 * input.
 */
#include "url/url.h"

#include <algorithm>
#include <array>
#include <limits>

#include "url/encode_set.h"
#include "url/host.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::url {

// A URL with a trailing '?' gives an empty view; one with no '?' gives nullopt.
std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return view(query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return view(fragment_);
}

namespace {

const std::string kNoBase = "relative URL without a base";
const std::string kEmptyHost = "empty host";
const std::string kInvalidPort = "invalid port number";

// Fed to step() once the input is used up, so each state can finish its component.
constexpr int kEof = -1;

enum class State : std::uint8_t {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

using util::equal_ignoring_ascii_case;
using util::is_ascii_alpha;
using util::is_ascii_digit;

// Called only with letters, digits and scheme punctuation, never with kEof.
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

// Default port of a special scheme, 0 for file, -1 for non-special schemes.
int special_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  if (scheme == "file") return 0;
  return -1;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// "c:", "c|", "c:/x", "c:?q", but not "c:x".
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Dot segments may be written as "%2e" in any case, since '%' is not encoded in the path.
bool is_single_dot(std::string_view s) { return s == "." || equal_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equal_ignoring_ascii_case(s, ".%2e") || equal_ignoring_ascii_case(s, "%2e.") ||
         equal_ignoring_ascii_case(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go, tabs and newlines go everywhere, and
// ill-formed UTF-8 reads as U+FFFD; the input is copied only when something changes.
std::string_view preprocess(std::string_view input, std::string& storage) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Tabs and newlines inside the text are removed, so "ht\ntp" reads as "http"; the copy lives in
  // storage, which must outlive the returned view.
  if (input.find_first_of("\t\n\r") != std::string_view::npos) {
    storage.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') storage.push_back(c);
    }
    input = storage;
  }
  // Checked after the removal so the replacement works on the final bytes.
  if (!util::is_valid_utf8(input)) {
    storage = util::utf8_replace_invalid(input);
    input = storage;
  }
  return input;
}

// The bytes a path or a query as the parser serialises them may hold unchanged, for the scan of
// an already serialised URL: printable ASCII outside the encode set, and in a path neither '%'
// nor '\\'.
struct PlainBytes {
  std::array<bool, 256> path{};
  std::array<bool, 256> query{};
};

// Built at compile time from the encode sets the parser uses, so the scan and the parser agree on
// which bytes stay as written; bytes below 0x21 and from 0x7F up stay false.
constexpr PlainBytes make_plain_bytes() {
  PlainBytes bytes;
  for (int c = 0x21; c < 0x7F; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    bytes.path[byte] = c != '%' && c != '\\' && !detail::kSets[static_cast<int>(EncodeSet::path)][byte];
    bytes.query[byte] = !detail::kSets[static_cast<int>(EncodeSet::special_query)][byte];
  }
  return bytes;
}

constexpr PlainBytes kPlainBytes = make_plain_bytes();

}  // namespace

// The state machine of the basic URL parser without a state override, with or without a base.
// The path is kept serialised ("/a/b") with a segment count, so ".." is a truncation at the
// last '/'.
class UrlParser {
 public:
  // input must already be preprocessed and outlive the parser; base may be null.
  UrlParser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  // The URL of `input` when the input is already the serialisation the parser would give and
  // nothing in it asks for more than a scan: "http" or "https" in lower case; a host of
  // lower-case letters, digits and hyphens in non-empty labels, with no ACE label and a last
  // label that does not start with a digit, or else an IPv4 address written as it serialises
  // (four numbers from 0 to 255 without leading zeros); no user information; a port written
  // without leading zeros that is not the scheme's default, or none; a path of characters that
  // need no encoding with no segment starting with '.' (no dot segments) and no '%' (no encoded
  // ones); and a query of characters that need no encoding. nullopt for anything else, which the
  // state machine then reads.
  static std::optional<Url> plain_serialisation(std::string_view input) {
    std::size_t scheme_size = 0;
    int default_port = 0;
    if (input.starts_with("http://")) {
      scheme_size = 4;
      default_port = 80;
    } else if (input.starts_with("https://")) {
      scheme_size = 5;
      default_port = 443;
    } else {
      return std::nullopt;
    }
    // Spans are 32-bit offsets; the margin keeps every end offset representable.
    if (input.size() > std::numeric_limits<std::uint32_t>::max() - 16) return std::nullopt;
    const std::size_t host_begin = scheme_size + 3;
    std::size_t i = host_begin;
    std::size_t label_begin = i;
    std::size_t labels = 1;
    bool numbers_only = true;  // every label so far is a number as an IPv4 address writes it
    for (; i < input.size() && input[i] != '/' && input[i] != ':'; ++i) {
      const char c = input[i];
      if (c == '.') {
        // An empty label (leading or doubled dot) goes to the state machine.
        if (i == label_begin) return std::nullopt;
        label_begin = i + 1;
        ++labels;
      } else if (is_ascii_digit(c)) {
        // At most three digits, no leading zero, at most 255.
        const std::string_view number = input.substr(label_begin, i + 1 - label_begin);
        // number is the label so far, checked at each digit; comparing three-digit text with "255"
        // is the same as comparing the numbers.
        if (number.size() > 3 || (number.size() > 1 && number[0] == '0') ||
            (number.size() == 3 && number > "255")) {
          numbers_only = false;
        }
      } else if ((c >= 'a' && c <= 'z') || c == '-') {
        numbers_only = false;
        // ACE labels need Punycode validation, so the state machine reads them.
        if (i == label_begin && input.substr(i).starts_with("xn--")) return std::nullopt;
      } else {
        // Upper case, '%', '@' and every other byte need work the scan does not do.
        return std::nullopt;
      }
    }
    if (i == input.size() || label_begin == i) return std::nullopt;
    if (is_ascii_digit(input[label_begin]) && !(numbers_only && labels == 4)) return std::nullopt;
    const std::size_t host_end = i;
    std::optional<std::uint16_t> port;
    if (input[i] == ':') {
      int value = 0;
      const std::size_t digits_begin = ++i;
      // At most five digits are read; a sixth then fails the '/' check.
      for (; i < input.size() && is_ascii_digit(input[i]) && i - digits_begin < 5; ++i) {
        value = value * 10 + (input[i] - '0');
      }
      // A zero first digit, a value out of range, the default port (which serialisation drops) or
      // anything but '/' after the digits refuses the scan.
      if (i == digits_begin || input[digits_begin] == '0' || value > 65535 || value == default_port ||
          i == input.size() || input[i] != '/') {
        return std::nullopt;
      }
      port = static_cast<std::uint16_t>(value);
    }
    // The path begins with '/' here: an authority ended by anything else has been refused above.
    const std::size_t path_begin = i;
    for (; i < input.size() && input[i] != '?'; ++i) {
      const auto c = static_cast<unsigned char>(input[i]);
      if (!kPlainBytes.path[c]) return std::nullopt;
      // Refuses any segment starting with '.', which covers "." and ".." and also names like
      // ".well-known".
      if (c == '/' && i + 1 < input.size() && input[i + 1] == '.') return std::nullopt;
    }
    const std::size_t path_end = i;
    const bool has_query = i < input.size();
    // '#' is not plain, so an input with a fragment never passes.
    for (i = has_query ? i + 1 : i; i < input.size(); ++i) {
      if (!kPlainBytes.query[static_cast<unsigned char>(input[i])]) return std::nullopt;
    }
    const auto at = [](std::size_t begin, std::size_t end) {
      return Url::Span{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
    };
    Url url;
    // The input becomes the href unchanged; no preprocessing is needed since every accepted byte
    // is printable ASCII.
    url.href_ = input;
    url.scheme_ = at(0, scheme_size);
    // No userinfo: both spans are empty at the host start.
    url.username_ = url.password_ = at(host_begin, host_begin);
    url.host_ = at(host_begin, host_end);
    url.path_ = at(path_begin, path_end);
    url.query_ = has_query ? at(path_end + 1, input.size()) : at(path_end, path_end);
    url.fragment_ = at(input.size(), input.size());
    url.port_ = port;
    url.has_host_ = true;
    url.has_query_ = has_query;
    return url;
  }

  // The loop's ++p_ follows every step, so a state that does --p_ reads the same byte again and p_
  // = -1 restarts at byte 0. The loop ends only when a step leaves p_ at or past the end, so kEof
  // can be fed several times while states hand over to each other.
  Result<Url> run() {
    for (;; ++p_) {
      const int c = p_ < static_cast<std::ptrdiff_t>(in_.size())
                        ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p_)])
                        : kEof;
      if (auto error = step(c)) return Error{*error};
      if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
    }
    return serialize();
  }

 private:
  using StepError = std::optional<std::string>;

  int peek(std::ptrdiff_t offset) const {
    const std::ptrdiff_t i = p_ + offset;
    return i < static_cast<std::ptrdiff_t>(in_.size()) ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  // True for file too, whose special_port is 0.
  bool special() const { return special_port_ >= 0; }
  // A backslash acts as '/' only in special schemes.
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }
  bool ends_authority(int c) const { return c == kEof || c == '?' || c == '#' || is_slash(c); }

  void take_scheme(std::string_view scheme) {
    scheme_ = scheme;
    special_port_ = special_port(scheme_);
  }

  // The base's user information, host and port; its path and query too when `whole`.
  void take_base_authority(bool whole) {
    username_ = base_->username();
    password_ = base_->password();
    host_ = base_->host();
    has_host_ = base_->has_host();
    port_ = base_->port();
    if (whole) take_base_path_and_query();
  }

  void take_base_path_and_query() {
    path_ = base_->path();
    // path_ is kept as "/seg/seg", so the number of '/' is the segment count.
    segments_ = static_cast<std::size_t>(std::count(path_.begin(), path_.end(), '/'));
    has_query_ = base_->query().has_value();
    query_ = base_->query().value_or(std::string_view());
  }

  void drop_query() {
    has_query_ = false;
    query_.clear();
  }

  // Starts at the byte step() is reading, not after it.
  std::string_view remaining() const { return in_.substr(static_cast<std::size_t>(p_)); }

  bool base_is_file() const { return base_ != nullptr && base_->scheme() == "file"; }

  void append_segment(std::string_view segment) {
    path_.push_back('/');
    path_.append(segment);
    ++segments_;
  }

  void shorten_path() {
    // A file path of only a drive letter such as "/c:" is never shortened.
    if (scheme_ == "file" && segments_ == 1 && path_.size() == 3 && is_ascii_alpha(path_[1]) &&
        path_[2] == ':') {
      return;  // a lone drive letter stays
    }
    if (segments_ == 0) return;
    // Cutting at the last '/' drops one segment: "/a/b" becomes "/a", and "/a" becomes "".
    path_.resize(path_.rfind('/'));
    --segments_;
  }

  // '?' opens the query and '#' the fragment; false for any other c.
  bool opens_query_or_fragment(int c) {
    // query_ is left as it is; callers that copied a base query clear it themselves.
    if (c == '?') {
      has_query_ = true;
      state_ = State::query;
      return true;
    }
    if (c == '#') {
      open_fragment();
      return true;
    }
    return false;
  }

  void open_fragment() {
    has_fragment_ = true;
    state_ = State::fragment;
  }

  // A slash moves on to `next`; anything else is read again as the start of the path.
  void slash_or_path(bool slash, State next) {
    if (slash) {
      state_ = next;
    } else {
      state_ = State::path;
      // p_ steps back so the path state reads this byte as its first.
      --p_;
    }
  }

  StepError parse_host_into(bool opaque) {
    // buffer_ holds the raw host text collected by the host or file_host state.
    auto host = parse_host(buffer_, opaque);
    if (!host) return host.message();
    host_ = std::move(*host);
    has_host_ = true;
    buffer_.clear();
    return std::nullopt;
  }

  StepError step(int c) {
    switch (state_) {
      case State::scheme_start:
        // A non-letter start means a relative reference, valid only with a base.
        if (!is_ascii_alpha(c)) {
          if (base_ == nullptr) return kNoBase;
          state_ = State::no_scheme;
          --p_;
          return std::nullopt;
        }
        buffer_.push_back(to_lower(c));
        state_ = State::scheme;
        return std::nullopt;

      case State::scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(to_lower(c));
        } else if (c == ':') {
          // The lower-cased scheme moves out of buffer_, which the authority and path states
          // reuse.
          scheme_.swap(buffer_);
          buffer_.clear();
          special_port_ = special_port(scheme_);
          if (scheme_ == "file") {
            state_ = State::file;
          } else if (special() && base_ != nullptr && base_->scheme() == scheme_) {
            state_ = State::special_relative_or_authority;
          } else if (special()) {
            state_ = State::special_authority_slashes;
          } else if (peek(1) == '/') {
            state_ = State::path_or_authority;
            ++p_;
          } else {
            // Anything else, as in "mailto:x", is an opaque path.
            opaque_path_ = true;
            state_ = State::opaque_path;
          }
        } else {
          if (base_ == nullptr) return kNoBase;
          // No scheme after all: read the whole input again as a relative reference.
          buffer_.clear();
          state_ = State::no_scheme;
          // -1 becomes 0 at the loop's ++p_.
          p_ = -1;
        }
        return std::nullopt;

      case State::no_scheme:
        // A base with an opaque path only takes a fragment-only reference such as "#x".
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return kNoBase;
        // The base is kept whole except its fragment, and the '#' just read opens the new one.
        if (base_->has_opaque_path()) {
          take_scheme(base_->scheme());
          path_ = base_->path();
          opaque_path_ = true;
          has_query_ = base_->query().has_value();
          query_ = base_->query().value_or(std::string_view());
          open_fragment();
          return std::nullopt;
        }
        state_ = base_is_file() ? State::file : State::relative;
        --p_;
        return std::nullopt;

      case State::special_relative_or_authority:
        // With "//" both slashes are skipped (++p_ plus the loop's increment) and the input is
        // absolute after all.
        if (c == '/' && peek(1) == '/') {
          state_ = State::special_authority_ignore_slashes;
          ++p_;
        } else {
          state_ = State::relative;
          --p_;
        }
        return std::nullopt;

      case State::relative:
        relative_step(c);
        return std::nullopt;

      case State::relative_slash:
        // c follows a first slash: a second slash means a new authority, anything else a path on
        // the base's host with the base path and query dropped.
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state_ = State::authority;
        } else {
          take_base_authority(false);
          state_ = State::path;
          --p_;
        }
        return std::nullopt;

      case State::special_authority_slashes:
        state_ = State::special_authority_ignore_slashes;
        // Missing slashes are tolerated: "http:x" and "http:/x" both reach the authority, since
        // ignore_slashes then skips any run of '/' and '\\'.
        if (c == '/' && peek(1) == '/') {
          ++p_;
        } else {
          --p_;
        }
        return std::nullopt;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state_ = State::authority;
          --p_;
        }
        return std::nullopt;

      case State::path_or_authority:
        slash_or_path(c == '/', State::authority);
        return std::nullopt;

      case State::authority:
        return authority_step(c);

      case State::host:
        // A ':' inside brackets belongs to an IPv6 address, not a port.
        if (c == ':' && !inside_brackets_) {
          // Even non-special schemes refuse an empty host before a port.
          if (buffer_.empty()) return kEmptyHost;
          state_ = State::port;
          return parse_host_into(!special());
        }
        if (ends_authority(c)) {
          --p_;
          if (special() && buffer_.empty()) return kEmptyHost;
          state_ = State::path_start;
          return parse_host_into(!special());
        }
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_.push_back(static_cast<char>(c));
        return std::nullopt;

      case State::port:
        return port_step(c);

      case State::file:
        file_step(c);
        return std::nullopt;

      case State::file_slash:
        // For a file base, a path reference keeps the base host and, when the base path starts
        // with a drive letter and the reference does not, that drive letter as first segment.
        if (c != '/' && c != '\\' && base_is_file()) {
          host_ = base_->host();
          // "/x" against "file:///c:/y" stays on drive c.
          const std::string_view base_path = base_->path();
          if (!starts_with_windows_drive_letter(remaining()) && base_path.size() >= 3 &&
              is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
              (base_path.size() == 3 || base_path[3] == '/')) {
            append_segment(base_path.substr(1, 2));
          }
        }
        slash_or_path(c == '/' || c == '\\', State::file_host);
        return std::nullopt;

      case State::file_host:
        return file_host_step(c);

      case State::path_start:
        if (special()) {
          state_ = State::path;
          // A leading slash is consumed here because append_segment writes each segment's '/'
          // itself.
          if (c != '/' && c != '\\') --p_;
        } else if (!opens_query_or_fragment(c) && c != kEof) {
          state_ = State::path;
          if (c != '/') --p_;
        }
        return std::nullopt;

      case State::path:
        path_step(c);
        return std::nullopt;

      case State::opaque_path:
        if (!opens_query_or_fragment(c) && c != kEof) {
          // Only C0 controls, 0x7F and bytes from 0x80 up are encoded; spaces stay.
          append_encoded(path_, static_cast<char>(c), EncodeSet::c0_control);
        }
        return std::nullopt;

      case State::query:
        if (c == '#') {
          open_fragment();
        } else if (c != kEof) {
          // The special query set also encodes '\''.
          append_encoded(query_, static_cast<char>(c),
                         special() ? EncodeSet::special_query : EncodeSet::query);
        }
        return std::nullopt;

      case State::fragment:
        if (c != kEof) append_encoded(fragment_, static_cast<char>(c), EncodeSet::fragment);
        return std::nullopt;
    }
    return std::nullopt;
  }

  void relative_step(int c) {
    // Runs on the first byte after any scheme; the result always takes the base's scheme.
    take_scheme(base_->scheme());
    if (c == '/' || (special() && c == '\\')) {
      state_ = State::relative_slash;
      return;
    }
    // Copies the base's authority, path and query: a '?' then replaces the query, a '#' keeps it,
    // and kEof yields the base without its fragment.
    take_base_authority(true);
    if (opens_query_or_fragment(c)) {
      if (c == '?') query_.clear();
      return;
    }
    if (c == kEof) return;
    drop_query();
    shorten_path();
    state_ = State::path;
    --p_;
  }

  void file_step(int c) {
    take_scheme("file");
    has_host_ = true;  // file URLs always have a host, the empty one by default
    host_.clear();
    if (c == '/' || c == '\\') {
      state_ = State::file_slash;
      return;
    }
    state_ = State::path;
    // Without a file base the byte starts a path.
    if (!base_is_file()) {
      --p_;
      return;
    }
    host_ = base_->host();
    take_base_path_and_query();
    if (opens_query_or_fragment(c)) {
      if (c == '?') query_.clear();
      return;
    }
    if (c == kEof) return;
    drop_query();
    // A reference starting with a drive letter ("c:/x") replaces the base path rather than joining
    // it.
    if (starts_with_windows_drive_letter(remaining())) {
      path_.clear();
      segments_ = 0;
    } else {
      shorten_path();
    }
    --p_;
  }

  StepError authority_step(int c) {
    if (c == '@') {
      // A later '@' means the earlier one belonged to the userinfo.
      if (at_sign_seen_) (password_seen_ ? password_ : username_) += "%40";
      at_sign_seen_ = true;
      // The first ':' splits username from password; later ones are in the userinfo set and get
      // encoded. For "a:b@c@h" the first '@' gives user "a" and password "b", the second makes the
      // password "b%40c".
      for (char b : buffer_) {
        if (b == ':' && !password_seen_) {
          password_seen_ = true;
          continue;
        }
        append_encoded(password_seen_ ? password_ : username_, b, EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (ends_authority(c)) {
      // An '@' with nothing after it leaves no host.
      if (at_sign_seen_ && buffer_.empty()) return kEmptyHost;
      // Rewinds to the byte before the buffered text so the host state, after the loop's ++p_,
      // rereads it from its start: for "ab/" p_ goes back three from the '/' and returns to 'a'.
      // After an '@' the buffer holds only the text following it.
      p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::host;
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return std::nullopt;
  }

  StepError port_step(int c) {
    if (is_ascii_digit(c)) {
      // Leading zeros are allowed; anything past 65535 fails, however long the digits run.
      port_value_ = port_value_ * 10 + (c - '0');
      // Checked at each digit, so port_value_ never exceeds 655359 and cannot overflow.
      if (port_value_ > 65535) return kInvalidPort;
      port_digits_ = true;
      return std::nullopt;
    }
    if (!ends_authority(c)) return kInvalidPort;
    // The scheme's default port is dropped, and "h:" with no digits leaves no port.
    if (port_digits_ && port_value_ != special_port_) {
      port_ = static_cast<std::uint16_t>(port_value_);
    }
    state_ = State::path_start;
    --p_;
    return std::nullopt;
  }

  StepError file_host_step(int c) {
    // Collects bytes up to the end of the host; the ending byte is then read again by the next
    // state.
    if (!(c == kEof || c == '/' || c == '\\' || c == '?' || c == '#')) {
      buffer_.push_back(static_cast<char>(c));
      return std::nullopt;
    }
    --p_;
    // buffer_ still holds the drive letter, so the path state finishes it as the first segment.
    if (is_windows_drive_letter(buffer_)) {
      state_ = State::path;  // "file://C:/x": the drive letter starts the path
      return std::nullopt;
    }
    state_ = State::path_start;
    if (buffer_.empty()) return std::nullopt;
    if (auto error = parse_host_into(false)) return error;
    // localhost is written as the empty host.
    if (host_ == "localhost") host_.clear();
    return std::nullopt;
  }

  void path_step(int c) {
    const bool slash = is_slash(c);
    if (!(c == kEof || slash || c == '?' || c == '#')) {
      // Segment bytes are encoded into buffer_ as they arrive; '%' is not in the path set, so
      // "%2e" survives for the dot checks.
      append_encoded(buffer_, static_cast<char>(c), EncodeSet::path);
      return;
    }
    // ".." pops a segment, and when no slash follows an empty segment keeps the trailing '/':
    // "/a/b/.." gives "/a/".
    if (is_double_dot(buffer_)) {
      shorten_path();
      if (!slash) append_segment("");
    } else if (is_single_dot(buffer_)) {
      // "/a/." gives "/a/"; with a slash after it, "." adds nothing.
      if (!slash) append_segment("");
    } else {
      // A first file segment "c|" is written as "c:".
      if (scheme_ == "file" && segments_ == 0 && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      append_segment(buffer_);
    }
    buffer_.clear();
    // At '?' or '#' the next component starts; at a slash or kEof the state stays.
    opens_query_or_fragment(c);
  }

  Result<Url> serialize() {
    // The 16 spare bytes cover every separator, the "/." prefix and a five-digit port.
    const std::size_t size = scheme_.size() + username_.size() + password_.size() + host_.size() +
                             path_.size() + query_.size() + fragment_.size() + 16;
    if (size > std::numeric_limits<std::uint32_t>::max()) {
      return Error{"URLs more than 4 GB are not supported"};  // offsets are 32-bit
    }
    Url url;
    std::string& out = url.href_;
    out.reserve(size);
    // Records where each component lands in the href.
    const auto mark = [&out](Url::Span& span, std::string_view text) {
      span.begin = static_cast<std::uint32_t>(out.size());
      out.append(text);
      span.end = static_cast<std::uint32_t>(out.size());
    };
    mark(url.scheme_, scheme_);
    out.push_back(':');
    if (has_host_) {
      out += "//";
      mark(url.username_, username_);
      // An empty password writes no ':', but its empty span is still marked after the username.
      if (!password_.empty()) out.push_back(':');
      mark(url.password_, password_);
      if (!username_.empty() || !password_.empty()) {
        out.push_back('@');
      }
      mark(url.host_, host_);
      if (port_) {
        out.push_back(':');
        out += std::to_string(*port_);
      }
    } else {
      // Without a host the userinfo and host spans are empty at the position after "scheme:".
      url.username_ = url.password_ =
          url.host_ = {static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(out.size())};
      // "/." keeps a path starting with an empty segment from reading as an authority.
      if (!opaque_path_ && segments_ > 1 && path_[1] == '/') out += "/.";
    }
    // The "/." prefix lies before the path span, so the path component excludes it.
    mark(url.path_, path_);
    if (has_query_) out.push_back('?');
    mark(url.query_, query_);
    if (has_fragment_) out.push_back('#');
    mark(url.fragment_, fragment_);
    url.port_ = port_;
    url.has_host_ = has_host_;
    url.opaque_path_ = opaque_path_;
    url.has_query_ = has_query_;
    url.has_fragment_ = has_fragment_;
    return url;
  }

  std::string_view in_;
  const Url* base_ = nullptr;
  // Signed so it can be -1 for a restart.
  std::ptrdiff_t p_ = 0;
  State state_ = State::scheme_start;
  // Scratch text for the scheme, authority, host and current path segment; each state clears it
  // when it is done.
  std::string buffer_;
  std::string scheme_, username_, password_, host_, path_, query_, fragment_;
  std::optional<std::uint16_t> port_;
  // -1 for non-special schemes, otherwise the default port (0 for file).
  int special_port_ = -1;
  // Port value read so far; port_digits_ tells "h:" (no port) from "h:0".
  int port_value_ = 0;
  // The number of '/' in path_.
  std::size_t segments_ = 0;
  bool port_digits_ = false;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool at_sign_seen_ = false;
  bool password_seen_ = false;
  bool inside_brackets_ = false;
};

Result<Url> parse_url(std::string_view input) {
  // The scan runs on the raw input because it accepts no byte that preprocess would change.
  if (std::optional<Url> plain = UrlParser::plain_serialisation(input)) return std::move(*plain);
  std::string storage;
  return UrlParser(preprocess(input, storage), nullptr).run();
}

Result<Url> parse_url(std::string_view input, const Url& base) {
  std::string storage;
  // With a base the state machine always runs; storage holds any preprocessed copy until run()
  // returns.
  return UrlParser(preprocess(input, storage), &base).run();
}

}  // namespace vt::url
