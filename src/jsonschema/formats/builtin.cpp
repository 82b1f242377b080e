/*
 * Maps a "format" name to its built-in check for a given draft. Each table entry records whether
 * draft 4 knows the format. Draft 2020-12 gets every entry, and any other draft gets only the
 * entries marked for draft 4. An unknown name, or a known name the draft lacks, yields nullptr.
 */
#include "jsonschema/formats/builtin.h"

#include "jsonschema/formats/checks.h"

namespace vt::jsonschema::internal {

StringFormat find_builtin_format(std::string_view name, Draft draft) {
  struct Entry {
    std::string_view name;
    StringFormat check;
    bool draft4;
  };
  static constexpr Entry kFormats[] = {
      {"date", is_date, true},
      {"date-time", is_date_time, true},
      {"duration", is_duration, false},
      {"email", is_email, true},
      {"hostname", is_hostname, true},
      {"idn-email", is_idn_email, true},
      {"idn-hostname", is_idn_hostname, false},
      {"ipv4", is_ipv4, true},
      {"ipv6", is_ipv6, true},
      {"iri", is_iri, false},
      {"iri-reference", is_iri_reference, false},
      {"json-pointer", is_json_pointer, false},
      {"regex", is_regex, true},
      {"relative-json-pointer", is_relative_json_pointer, false},
      {"time", is_time, true},
      {"uri", is_uri, true},
      {"uri-reference", is_uri_reference, false},
      {"uri-template", is_uri_template, false},
      {"uuid", is_uuid, false},
  };
  // Under draft 4, "hostname" is answered before the table lookup with the RFC 1123 label check
  // instead of is_hostname.
  if (draft == Draft::draft4 && name == "hostname") return is_rfc1123_hostname;
  for (const auto& e : kFormats) {
    // For example, "uuid" under draft 4 yields nullptr and under draft 2020-12 yields is_uuid.
    if (e.name == name) return (draft == Draft::draft2020_12 || e.draft4) ? e.check : nullptr;
  }
  return nullptr;
}

}  // namespace vt::jsonschema::internal
