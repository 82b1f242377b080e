// The documented responses of an operation: status keys read into patterns, bodies per media
// type, the default response, and the order tracing matches them in.
#pragma once

#include <string>
#include <vector>

#include "core/load/ref_resolver.h"
#include "core/load/validator_cache.h"
#include "core/operation.h"
#include "core/registration_types.h"
#include "json/value.h"
#include "jsonschema/validator.h"

namespace vt::core {

// Reads the operation's "responses" into `coverage`. Absent: `coverage` is left alone. Not an
// object: InvalidType {"responses", object}. A status key that is no pattern, or a response
// "$ref" that does not resolve, drops every response of the operation (its error is kept) and
// leaves `coverage` as it was. Without a "default" member the default record is described
// "Default". Errors go to `errors` in the order met.
void build_responses(ResponseCoverage& coverage, const json::Value& operation, RefResolver& resolver,
                     jsonschema::Draft draft, std::vector<BuildError>& errors);

// More known digits first, so an exact code is matched before a pattern; equal counts keep the
// order the keys were read in.
void order_responses(std::vector<ResponseEntry>& responses);

// The bodies of one response object (documented or default), most specific media range first.
// Media types without a schema are left out silently; one that fails is left out and its error
// appended to `errors`. `validators` (when given) shares compiled validators between equal schemas,
// `memo` (when given) whole media-type builds: a schema repeated under the same media type is
// built once, and its uses share the schema, layout and validator. With a memo, `response` is a
// node of a document that outlives it (the load's own, or a file its resolver keeps): the memo
// holds the schemas by address.
std::vector<ContentCoverage> build_content(const json::Value& response, const json::Value& document,
                                           hydration::SharedTargets* targets, jsonschema::Draft draft,
                                           std::vector<BuildError>& errors,
                                           ValidatorCache* validators = nullptr,
                                           BuildMemo<ContentCoverage>* memo = nullptr);

// One media type's body coverage: the schema hydrated, its validator, keyword layout and (for XML
// media types) XML hints. What build_content builds for each media type, memo aside.
BuildOutcome<ContentCoverage> build_media_type(const json::Value& schema, http::MediaType parsed,
                                               const json::Value& document, hydration::SharedTargets* targets,
                                               jsonschema::Draft draft, ValidatorCache* validators);
// What the memo of build_content keys a media type's build by, besides its schema: written into
// `context` (whose room is reused from one media type to the next), which is returned.
const std::string& media_type_build_context(std::string& context, const std::string& key,
                                            jsonschema::Draft draft);

}  // namespace vt::core
