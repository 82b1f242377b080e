// The meta-schemas of both drafts, compiled into the library (see scripts/embed_metaschemas.py).
#pragma once

#include <string_view>
#include <vector>

#include "json/value.h"
#include "jsonschema/validator.h"

namespace vt::jsonschema::internal {

struct EmbeddedText {
  std::string_view uri;  // the document's identifier, without a trailing '#'
  Draft draft;
  std::string_view text;
};
const std::vector<EmbeddedText>& embedded_metaschema_texts();

struct EmbeddedDocument {
  std::string_view uri;
  Draft draft;
  json::Value root;
};
// Each parsed the first time it is looked up (by its identifier), immutable afterwards.
const EmbeddedDocument* find_embedded_metaschema(std::string_view uri);

// The compiled meta-schema of a draft (built once). Under draft 4 its formats assert (so
// "pattern" is checked as a regular expression); under 2020-12 they only annotate.
const Validator& metaschema_validator(Draft draft);

}  // namespace vt::jsonschema::internal
