// The meta-schema documents of both drafts, the only documents a reference may name besides the
// schema itself; parsed from the texts compiled into the library.
#pragma once

#include <string_view>

#include "json/value.h"
#include "jsonschema/options.h"

namespace vt::jsonschema::internal {

struct EmbeddedDocument {
  std::string_view uri;
  Draft draft;
  json::Value root;
};
// Each parsed the first time it is looked up (by its identifier), immutable afterwards.
const EmbeddedDocument* find_embedded_metaschema(std::string_view uri);

// The identifier of a draft's meta-schema.
std::string_view metaschema_uri(Draft draft);

}  // namespace vt::jsonschema::internal
