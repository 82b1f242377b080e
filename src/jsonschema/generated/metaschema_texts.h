// The texts of the meta-schemas of both drafts, compiled into the library (written by
// scripts/embed_metaschemas.py from src/jsonschema/metaschemas/).
#pragma once

#include <string_view>
#include <vector>

#include "jsonschema/options.h"

namespace vt::jsonschema::generated {

struct EmbeddedText {
  std::string_view uri;  // the document's identifier, without a trailing '#'
  Draft draft;
  std::string_view text;
};
const std::vector<EmbeddedText>& embedded_metaschema_texts();

}  // namespace vt::jsonschema::generated
