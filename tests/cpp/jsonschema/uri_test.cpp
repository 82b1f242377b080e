// Resolving identifiers and references against a base URI.
#include "jsonschema/internal/uri.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::jsonschema::internal {
namespace {

// One resolution to check: the reference is resolved against the base, and the result must equal
// the expected text exactly, character for character.
struct ResolveCase {
  const char* base;
  const char* reference;
  const char* expected;
};

TEST(ResolveUri, FollowsReferenceResolution) {
  const ResolveCase cases[] = {
      // A fragment alone keeps everything of the base but its fragment, the path as it is.
      {"json-schema:///", "#/components/schemas/Pet", "json-schema:///#/components/schemas/Pet"},
      {"http://example.com/a/b?q=1#old", "#new", "http://example.com/a/b?q=1#new"},
      {"http://example.com/./a/../b", "#f", "http://example.com/./a/../b#f"},
      {"http://example.com/a?", "#", "http://example.com/a?#"},
      {"urn:example:root", "#anchor", "urn:example:root#anchor"},
      {"//host/p", "#x", "//host/p#x"},
      {"relative/path", "#x", "relative/path#x"},
      // Other references.
      {"http://example.com/a/b", "c", "http://example.com/a/c"},
      {"http://example.com/a/b", "../c#d", "http://example.com/c#d"},
      {"http://example.com/a/b", "/x/./y", "http://example.com/x/y"},
      {"http://example.com/a/b", "?q", "http://example.com/a/b?q"},
      {"http://example.com/a/b", "//other/z", "http://other/z"},
      {"http://example.com/a/b", "https://x.org/s.json#/d", "https://x.org/s.json#/d"},
      {"http://example.com", "c", "http://example.com/c"},
      {"json-schema:///", "other.json", "json-schema:///other.json"},
  };
  for (const ResolveCase& c : cases) {
    // The streamed base and reference name the failing case, since the array of cases carries no
    // labels.
    EXPECT_EQ(resolve_uri(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
}

}  // namespace
}  // namespace vt::jsonschema::internal
