/*
 * Resolves a URI reference against a base URI and splits a URI at its fragment. The base and the
 * reference are each cut into scheme, authority, path, query and fragment. The target is then
 * chosen component by component: a relative path is merged with the base's directory, and dot
 * segments are removed. The result is joined back into a string. Parts holds string_views into the
 * inputs, so it is only used while they live, and every returned string is built fresh.
 */
#include "jsonschema/internal/uri.h"

#include <optional>

namespace vt::jsonschema::internal {
namespace {

// The optionals tell an absent component from an empty one: "a?" has an empty query, "a" has none.
// The path is always present, possibly empty.
struct Parts {
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

// The component split of RFC 3986 appendix B.
Parts parse(std::string_view s) {
  Parts p;
  std::size_t i = s.find_first_of(":/?#");
  if (i != std::string_view::npos && s[i] == ':' && i > 0) {
    p.scheme = s.substr(0, i);
    s.remove_prefix(i + 1);
  }
  if (s.substr(0, 2) == "//") {
    s.remove_prefix(2);
    std::size_t end = s.find_first_of("/?#");
    p.authority = s.substr(0, end);
    // With no terminator, the authority takes the rest of the string.
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  std::size_t end = s.find_first_of("?#");
  p.path = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  if (!s.empty() && s[0] == '?') {
    end = s.find('#');
    // The query starts after '?' and stops before '#'. The length is end - 1 because the substring
    // starts at 1.
    p.query = s.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  if (!s.empty() && s[0] == '#') p.fragment = s.substr(1);
  return p;
}

// Consumes the input prefix by prefix. For example, "/a/b/../c/./d" gives out "/a", then "/a/b",
// then "/a" after "/../", then "/a/c", and finally "/a/c/d" after "/./".
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      // Drops only "/." and keeps the slash, so the next segment still begins with '/'.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Drops the last output segment with its leading slash; an output without a slash becomes
      // empty.
      std::size_t cut = out.rfind('/');
      out.resize(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1, so a segment keeps its own leading slash and stops before the next
      // one.
      std::size_t next = in.find('/', 1);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

// With an authority and an empty base path, the result is "/" + path. Otherwise the base path up
// to and including its last '/' is prefixed: base "/a/b" and "c" give "/a/c". A base path without
// a slash adds nothing.
std::string merge(const Parts& base, std::string_view path) {
  std::string out;
  if (base.authority && base.path.empty()) {
    out.reserve(path.size() + 1);
    out += '/';
  } else if (std::size_t cut = base.path.rfind('/'); cut != std::string_view::npos) {
    out.append(base.path.substr(0, cut + 1));
  }
  out.append(path);
  return out;
}

}  // namespace

std::string resolve_uri(std::string_view base, std::string_view reference) {
  // A fragment alone (most references of a schema) keeps the base as it is up to its own
  // fragment: no component of the base is rebuilt or normalised.
  if (!reference.empty() && reference[0] == '#') {
    // The base is kept whole when it has no '#': base "x:/a#old" with "#new" gives "x:/a#new".
    std::string out(base.substr(0, base.find('#')));
    out.append(reference);
    return out;
  }
  Parts b = parse(base), r = parse(reference);
  Parts t;
  std::string path;
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    path = remove_dot_segments(r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      path = remove_dot_segments(r.path);
      t.query = r.query;
    } else {
      // An empty reference path keeps the base path as it is, without removing dot segments. The
      // query is the reference's when present ("?q"), otherwise the base's.
      if (r.path.empty()) {
        path = std::string(b.path);
        t.query = r.query ? r.query : b.query;
      } else {
        path = r.path[0] == '/' ? remove_dot_segments(r.path) : remove_dot_segments(merge(b, r.path));
        t.query = r.query;
      }
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  // The fragment always comes from the reference; the base's is dropped.
  t.fragment = r.fragment;
  std::string out;
  if (t.scheme) {
    out.append(*t.scheme);
    out += ':';
  }
  if (t.authority) {
    out += "//";
    out.append(*t.authority);
  }
  out += path;
  if (t.query) {
    out += '?';
    out.append(*t.query);
  }
  if (t.fragment) {
    out += '#';
    out.append(*t.fragment);
  }
  return out;
}

// Cuts at the first '#'; both views point into `uri`. has_fragment tells "x#" from "x".
SplitUri split_fragment(std::string_view uri) {
  SplitUri s;
  std::size_t hash = uri.find('#');
  if (hash == std::string_view::npos) {
    s.absolute = uri;
    return s;
  }
  s.absolute = uri.substr(0, hash);
  s.fragment = uri.substr(hash + 1);
  s.has_fragment = true;
  return s;
}

}  // namespace vt::jsonschema::internal
