/*
 * Finds the meta-schema documents embedded in the program by URI, parsing each one on its first
 * lookup and keeping it for the life of the process, and names the meta-schema URI for a draft. A
 * static table of lazy slots parallels the generated text list index for index, and std::call_once
 * makes concurrent first lookups parse a document once.
 */
#include "jsonschema/internal/metaschemas.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "json/reader.h"
#include "jsonschema/generated/metaschema_texts.h"
#include "util/invariant.h"

namespace vt::jsonschema::internal {

namespace {

// An embedded document, parsed the first time it is looked up: a process checking the schemas
// of one draft never parses the other's documents.
struct LazyDocument {
  std::once_flag parsed;
  std::optional<EmbeddedDocument> document;
};

}  // namespace

const EmbeddedDocument* find_embedded_metaschema(std::string_view uri) {
  const std::vector<generated::EmbeddedText>& texts = generated::embedded_metaschema_texts();
  static const std::unique_ptr<LazyDocument[]> documents = std::make_unique<LazyDocument[]>(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const generated::EmbeddedText& text = texts[i];
    if (text.uri != uri) continue;
    LazyDocument& lazy = documents[i];
    std::call_once(lazy.parsed, [&] {
      auto parsed = json::parse_json_text(text.text);
      if (!parsed) invariant_failed("Embedded meta-schema does not parse: " + parsed.message());
      lazy.document.emplace(EmbeddedDocument{text.uri, text.draft, std::move(parsed).value()});
    });
    return &*lazy.document;
  }
  return nullptr;
}

// Draft 4 gives the draft-04 URI; any other draft gives the 2020-12 one.
std::string_view metaschema_uri(Draft draft) {
  return draft == Draft::draft4 ? "http://json-schema.org/draft-04/schema"
                                : "https://json-schema.org/draft/2020-12/schema";
}

}  // namespace vt::jsonschema::internal
