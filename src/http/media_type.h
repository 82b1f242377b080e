// Media types as written in Content-Type headers and in the "content" keys of API documents:
// type "/" subtype, then ";"-separated parameters. Type, subtype and parameter names compare
// without regard to ASCII case, so they are stored lower-cased; parameter values keep their case
// (a multipart boundary is case-sensitive).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace vt::http {

struct MediaType {
  std::string text;     // the input exactly as given
  std::string type;     // lower-case; "*" for a wildcard
  std::string subtype;  // lower-case, any "+suffix" included
  // In order of appearance; names lower-case, values unquoted (quoted-pair escapes removed).
  std::vector<std::pair<std::string, std::string>> parameters;

  // type "/" subtype, without parameters.
  std::string essence() const;
  // Whether essence() is `text`, without building it.
  bool has_essence(std::string_view text) const;
  // The text after the last "+" of the subtype ("json" for "problem+json"); empty without one.
  std::string_view suffix() const;
  // The first parameter of that name (compared without regard to ASCII case); nullptr when absent.
  const std::string* parameter(std::string_view name) const;
};

// RFC 9110 syntax: token "/" token *( OWS ";" OWS [ token "=" ( token / quoted-string ) ] ).
// Spaces and tabs around the whole text and around ";" are allowed, and so is an empty parameter
// (a trailing ";"). Everything else fails with a message naming the problem.
Result<MediaType> parse_media_type(std::string_view text);

}  // namespace vt::http
