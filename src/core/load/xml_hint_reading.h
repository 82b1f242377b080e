// Reading the XML hints of a body schema while the document is loaded.
#pragma once

#include "core/xml_hints.h"
#include "json/value.h"

namespace vt::core {

// Walks the hydrated body schema once. Never fails: unresolvable references, malformed "xml"
// objects and unknown type names contribute nothing. Reference cycles are cut; nesting deeper
// than a fixed limit, and walks beyond a fixed number of schema nodes (shared definitions reached
// along many paths), contribute nothing further.
XmlHints build_xml_hints(const json::Value& schema);

}  // namespace vt::core
