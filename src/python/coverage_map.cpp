/*
 * Assembles the Python class CoverageMap from docstrings, a method table, four property getters
 * and a member list. The member list, not the method table, sets the order the class shows its
 * members in. Class methods such as from_dict, from_path and from_url go through
 * class_method_entry with METH_CLASS, so they receive the class. Instance methods go through
 * method_entry, or through noargs_entry when they take no arguments, each with a borrow kind:
 * shared for get_options and get_schema, exclusive for every other method. The getters borrow
 * nothing. coverage_map_class turns these tables into the type and publishes it for
 * coverage_map_type and wrap_coverage_map.
 */
#include "python/coverage_map.h"

#include <atomic>

#include "python/construction.h"
#include "python/coverage_map_object.h"
#include "python/dravelkin.h"
#include "python/dict_views.h"
#include "python/plugins.h"
#include "python/recording.h"
#include "python/report_methods.h"
#include "python/transport.h"
#include "python/type_builder.h"

namespace vt::python {

namespace {

// The class docstring has no "name(...)\n--\n\n" header, so all of it is kept as docstring text
// and no text signature is taken from it.
constexpr const char* kClassDoc =
    "Tracks API test coverage against an `OpenAPI` specification.\n"
    "\n"
    "The main entry point for `Veldmark`. Load your `OpenAPI` spec, record HTTP\n"
    "traffic, and generate coverage reports.\n"
    "\n"
    "Example:\n"
    "```python\n"
    ">>> import veldmark\n"
    ">>> import requests\n"
    ">>>\n"
    ">>> coverage = veldmark.CoverageMap.from_path(\"openapi.json\")\n"
    ">>> session = coverage.requests.track_session(requests.Session())\n"
    ">>> session.get(\"https://api.example.com/users\")\n"
    ">>> coverage.save_report(output_file=\"coverage.html\")\n"
    "```";

// Each method docstring opens with the CPython text-signature header: the call line, then a "--"
// line and a blank line. The interpreter splits that header off into __text_signature__ for
// inspect, and "$cls" marks the implicit class argument, which inspect leaves out. The names and
// the "*" here follow kFromDictParams in construction.h, where base_path, location and buffering
// are keyword_only. Binding goes by kFromDictSignature, so a rename must be made in both places.
constexpr const char* kFromDictDoc =
    "from_dict($cls, schema, *, base_path=None, location=None, buffering=None)\n--\n\n"
    "Create a coverage map from a parsed OpenAPI specification.\n"
    "\n"
    "Args:\n"
    "    schema: The OpenAPI specification as a dictionary.\n"
    "    base_path: Base path prefix for all operations.\n"
    "    location: Location hint for error messages.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

// Holds only the signature header, so help() shows path with keyword-only base_path and buffering
// but no description. These follow kFromPathParams.
constexpr const char* kFromPathDoc = "from_path($cls, path, *, base_path=None, buffering=None)\n--\n\n";

// Has no location keyword, because from_url passes the URL itself on as the location, both to
// build_model and to the stored options.
constexpr const char* kFromUrlDoc =
    "from_url($cls, url, *, base_path=None, buffering=None)\n--\n\n"
    "Create a coverage map from an OpenAPI specification URL.\n"
    "\n"
    "Fetches the schema from the given URL and parses it as JSON or YAML.\n"
    "\n"
    "Args:\n"
    "    url: URL to fetch the OpenAPI specification from.\n"
    "    base_path: Base path prefix for all operations.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

// "$self" marks the bound instance, which inspect drops. No parameter follows a "*", so all three
// are positional-or-keyword in the text signature.
constexpr const char* kRecordErrorDoc = "record_error($self, method, path, message)\n--\n\n";

// help() reads these names while argument binding uses kRecordDravelkinSignature, so renaming a
// parameter means changing both.
constexpr const char* kRecordDravelkinDoc = "record_dravelkin_interactions($self, method, path, interactions)\n--\n\n";

// The "=None" default on timestamp marks it as the only optional argument. request and response
// are required.
constexpr const char* kRecordDoc = "record($self, request, response, timestamp=None)\n--\n\n";

// Takes nothing besides the instance, which is why the table below wires it through noargs_entry
// and not method_entry.
constexpr const char* kStatisticDoc = "statistic($self)\n--\n\n";

// Registered through noargs_entry with an exclusive borrow of the map, like the other report
// methods.
constexpr const char* kUncoveredKeywordsDoc =
    "uncovered_keywords($self)\n--\n\n"
    "Returns keywords without full coverage.";

// The text after the header becomes __doc__ exactly as written, including its first-line summary.
constexpr const char* kBuildJsonReportDoc =
    "build_json_report($self)\n--\n\n"
    "Returns the full coverage report as a Python dict.";

// Takes method and path as two arguments, so it is bound through method_entry rather than
// noargs_entry.
constexpr const char* kOperationReportDoc =
    "operation_report($self, method, path)\n--\n\n"
    "Returns the report for a single operation as a Python dict, or None if not found.";

// Another no-argument report method; its entry in kMethods uses noargs_entry with an exclusive
// borrow.
constexpr const char* kOperationReportsDoc =
    "operation_reports($self)\n--\n\n"
    "Returns per-operation report data for all operations as a Python list.";

// The backticks are only docstring text; nothing in this file checks the keys named here against
// what coverage_gaps returns.
constexpr const char* kCoverageGapsDoc =
    "coverage_gaps($self)\n--\n\n"
    "Returns all coverage gaps as a flat list of dicts.\n"
    "\n"
    "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.";

constexpr const char* kCheckThresholdsDoc =
    "check_thresholds($self, *, operations=None, parameters=None, keywords=None, examples=None, responses=None, "
    "response_keywords=None)\n--\n\n"
    "Check per-dimension coverage thresholds.\n"
    "\n"
    "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)\n"
    "are silently skipped. Returns an empty list if all configured thresholds are met.\n"
    "\n"
    "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.\n"
    "\n"
    "Returns:\n"
    "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).";

// width has no default after the "*", so it is a required keyword argument;
// generate_text_report(width=80) is the shortest call the header allows. The two adjacent literals
// join into one string, so the header still ends in a single ")\n--\n\n".
constexpr const char* kGenerateTextReportDoc =
    "generate_text_report($self, *, width, colored=True, skip_covered=False, skip_empty=False, show_missing=None)"
    "\n--\n\n";

// Adjacent literals concatenate, so the call line split over two source lines is still one line in
// the string. The header runs up to ")\n--\n\n", so no "\n" may appear inside the parentheses.
constexpr const char* kGenerateMarkdownReportDoc =
    "generate_markdown_report($self, *, report_url=None, weak_threshold=None, is_pull_request=False, sub_text=None, "
    "columns=None)\n--\n\n"
    "Generate a Markdown coverage report.\n"
    "\n"
    "Args:\n"
    "    `report_url`: Optional URL to link to the full HTML report\n"
    "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0\u20131.0, default 1.0)\n"
    "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, responses, examples\n"
    "\n"
    "Returns: Markdown report content as a string";

// The escaped quotes keep the default "html" quoted inside the header, so inspect reports format
// as the string "html".
constexpr const char* kGenerateReportDoc =
    "generate_report($self, *, format=\"html\", title=None)\n--\n\n"
    "Generate a coverage report.\n"
    "\n"
    "Args:\n"
    "    format: Output format - \"html\" (default) or \"json\"\n"
    "    title: Custom title for HTML reports\n"
    "\n"
    "Returns: Report content as a string";

// output_file defaults to None in the header. The description says a path is then picked from the
// format, which happens in the method, not here.
constexpr const char* kSaveReportDoc =
    "save_report($self, *, output_file=None, format=\"html\", title=None, show_suggestions=False)\n--\n\n"
    "Save a coverage report to a file.\n"
    "\n"
    "Args:\n"
    "    `output_file`: Output file path. Defaults based on format.\n"
    "    `format`: Output format - \"html\" (default) or \"json\"\n"
    "    `title`: Custom title for HTML reports\n"
    "    `show_suggestions`: Show suggestions panel in HTML reports (internal testing)";

// The HTML and JSON helpers below carry only their signature headers and take keyword arguments
// alone, apart from the instance.
constexpr const char* kGenerateHtmlReportDoc = "generate_html_report($self, *, title=None)\n--\n\n";

constexpr const char* kSaveHtmlReportDoc = "save_html_report($self, *, output_file=None, title=None)\n--\n\n";

// Takes no arguments, so it is registered through noargs_entry, while save_json_report needs
// method_entry for its output_file keyword.
constexpr const char* kGenerateJsonReportDoc = "generate_json_report($self)\n--\n\n";

constexpr const char* kSaveJsonReportDoc = "save_json_report($self, *, output_file=None)\n--\n\n";

// Accepts the same keywords as generate_markdown_report, plus output_file.
constexpr const char* kSaveMarkdownReportDoc =
    "save_markdown_report($self, *, output_file=None, report_url=None, weak_threshold=None, is_pull_request=False, "
    "sub_text=None, columns=None)\n--\n\n";

// The key list here is text for users only; nothing in this file ties it to the dicts that
// drain_interactions builds.
constexpr const char* kDrainInteractionsDoc =
    "drain_interactions($self)\n--\n\n"
    "Drain buffered interactions as a list of plain dicts for xdist transport.\n"
    "\n"
    "Each dict has keys: method (str), path (str | None), url (str), body (bytes | None),\n"
    "headers (dict), `status_code` (int | None), elapsed (float | None),\n"
    "`response_body` (bytes | None), `response_headers` (dict), timestamp (float).\n"
    "\n"
    "A non-None path means the interaction was recorded against that operation\n"
    "explicitly and must be replayed the same way.\n"
    "\n"
    "Returns an empty list if buffering was not enabled.";

// Like drain_interactions, it is registered through noargs_entry with an exclusive borrow of the
// map.
constexpr const char* kDrainErrorsDoc =
    "drain_errors($self)\n--\n\n"
    "Drain buffered operation errors as a list of dicts with keys: method (str),\n"
    "path (str), message (str). Empty if buffering was not enabled.";

// The location reported here is kept in CoverageOptions exactly as passed to the constructor. This
// differs from the model's location, from which build_model leaves out the credentials of an
// http(s) URL.
constexpr const char* kGetOptionsDoc =
    "get_options($self)\n--\n\n"
    "Return the arguments this map was built with, as a dict with keys `base_path`\n"
    "and location (both str | None). Empty values if buffering is not enabled.\n"
    "\n"
    "Used by xdist workers so the controller can rebuild an equivalent map.";

// The schema is the document that wrap_model stores in CoverageOptions. This method and
// get_options are the only two bound with a shared borrow.
constexpr const char* kGetSchemaDoc =
    "get_schema($self)\n--\n\n"
    "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled.\n"
    "\n"
    "Used by xdist workers to send the schema to the controller process.";

using Map = CoverageMapClass;
using enum BorrowKind;

// The interpreter keeps pointing at these definitions; they are never written after start-up.
PyMethodDef kMethods[] = {
    {"from_dict", as_cfunction(class_method_entry<kFromDictSignature, from_dict>), METH_CLASS | kFastcallFlags,
     kFromDictDoc},
    {"from_path", as_cfunction(class_method_entry<kFromPathSignature, from_path>), METH_CLASS | kFastcallFlags,
     kFromPathDoc},
    {"record_error", as_cfunction(method_entry<Map, exclusive, kRecordErrorSignature, record_error>), kFastcallFlags,
     kRecordErrorDoc},
    {"drain_errors", as_cfunction(noargs_entry<Map, exclusive, kDrainErrorsSignature, drain_errors>), kFastcallFlags,
     kDrainErrorsDoc},
    {"get_options", as_cfunction(noargs_entry<Map, shared, kGetOptionsSignature, get_options>), kFastcallFlags,
     kGetOptionsDoc},
    {"get_schema", as_cfunction(noargs_entry<Map, shared, kGetSchemaSignature, get_schema>), kFastcallFlags,
     kGetSchemaDoc},
    {"record", as_cfunction(method_entry<Map, exclusive, kRecordSignature, record>), kFastcallFlags, kRecordDoc},
    {"drain_interactions",
     as_cfunction(noargs_entry<Map, exclusive, kDrainInteractionsSignature, drain_interactions>), kFastcallFlags,
     kDrainInteractionsDoc},
    {"statistic", as_cfunction(noargs_entry<Map, exclusive, kStatisticSignature, statistic>), kFastcallFlags,
     kStatisticDoc},
    {"uncovered_keywords",
     as_cfunction(noargs_entry<Map, exclusive, kUncoveredKeywordsSignature, uncovered_keywords>), kFastcallFlags,
     kUncoveredKeywordsDoc},
    {"build_json_report", as_cfunction(noargs_entry<Map, exclusive, kBuildJsonReportSignature, build_json_report>),
     kFastcallFlags, kBuildJsonReportDoc},
    {"operation_report", as_cfunction(method_entry<Map, exclusive, kOperationReportSignature, operation_report>),
     kFastcallFlags, kOperationReportDoc},
    {"operation_reports", as_cfunction(noargs_entry<Map, exclusive, kOperationReportsSignature, operation_reports>),
     kFastcallFlags, kOperationReportsDoc},
    {"coverage_gaps", as_cfunction(noargs_entry<Map, exclusive, kCoverageGapsSignature, coverage_gaps>),
     kFastcallFlags, kCoverageGapsDoc},
    {"check_thresholds", as_cfunction(method_entry<Map, exclusive, kCheckThresholdsSignature, check_thresholds>),
     kFastcallFlags, kCheckThresholdsDoc},
    {"generate_json_report",
     as_cfunction(noargs_entry<Map, exclusive, kGenerateJsonReportSignature, generate_json_report>), kFastcallFlags,
     kGenerateJsonReportDoc},
    {"save_json_report", as_cfunction(method_entry<Map, exclusive, kSaveJsonReportSignature, save_json_report>),
     kFastcallFlags, kSaveJsonReportDoc},
    {"generate_text_report",
     as_cfunction(method_entry<Map, exclusive, kGenerateTextReportSignature, generate_text_report>), kFastcallFlags,
     kGenerateTextReportDoc},
    {"generate_markdown_report",
     as_cfunction(method_entry<Map, exclusive, kGenerateMarkdownReportSignature, generate_markdown_report>),
     kFastcallFlags, kGenerateMarkdownReportDoc},
    {"save_markdown_report",
     as_cfunction(method_entry<Map, exclusive, kSaveMarkdownReportSignature, save_markdown_report>), kFastcallFlags,
     kSaveMarkdownReportDoc},
    {"generate_report", as_cfunction(method_entry<Map, exclusive, kGenerateReportSignature, generate_report>),
     kFastcallFlags, kGenerateReportDoc},
    {"save_report", as_cfunction(method_entry<Map, exclusive, kSaveReportSignature, save_report>), kFastcallFlags,
     kSaveReportDoc},
    {"generate_html_report",
     as_cfunction(method_entry<Map, exclusive, kGenerateHtmlReportSignature, generate_html_report>), kFastcallFlags,
     kGenerateHtmlReportDoc},
    {"save_html_report", as_cfunction(method_entry<Map, exclusive, kSaveHtmlReportSignature, save_html_report>),
     kFastcallFlags, kSaveHtmlReportDoc},
    {"record_dravelkin_interactions",
     as_cfunction(method_entry<Map, exclusive, kRecordDravelkinSignature, record_dravelkin_interactions>),
     kFastcallFlags, kRecordDravelkinDoc},
    {"from_url", as_cfunction(class_method_entry<kFromUrlSignature, from_url>), METH_CLASS | kFastcallFlags,
     kFromUrlDoc},
};

// The plugin properties borrow the map themselves, only while taking a reference to it.
PyGetSetDef kGetters[] = {
    {"requests", getter_entry<Map, none, requests_property>, nullptr, "", nullptr},
    {"httpx", getter_entry<Map, none, httpx_property>, nullptr, "", nullptr},
    {"django", getter_entry<Map, none, django_property>, nullptr, "", nullptr},
    {"flask", getter_entry<Map, none, flask_property>, nullptr, "", nullptr},
};

// Table order of the class.
const Member kMembers[] = {
    {.method = &kMethods[0]},   // from_dict
    {.method = &kMethods[1]},   // from_path
    {.method = &kMethods[25]},  // from_url
    {.getter = &kGetters[0]},   // requests
    {.getter = &kGetters[1]},   // httpx
    {.getter = &kGetters[2]},   // django
    {.getter = &kGetters[3]},   // flask
    {.method = &kMethods[2]},   // record_error
    {.method = &kMethods[24]},  // record_dravelkin_interactions
    {.method = &kMethods[6]},   // record
    {.method = &kMethods[8]},   // statistic
    {.method = &kMethods[9]},   // uncovered_keywords
    {.method = &kMethods[10]},  // build_json_report
    {.method = &kMethods[11]},  // operation_report
    {.method = &kMethods[12]},  // operation_reports
    {.method = &kMethods[13]},  // coverage_gaps
    {.method = &kMethods[14]},  // check_thresholds
    {.method = &kMethods[17]},  // generate_text_report
    {.method = &kMethods[18]},  // generate_markdown_report
    {.method = &kMethods[20]},  // generate_report
    {.method = &kMethods[21]},  // save_report
    {.method = &kMethods[22]},  // generate_html_report
    {.method = &kMethods[15]},  // generate_json_report
    {.method = &kMethods[23]},  // save_html_report
    {.method = &kMethods[16]},  // save_json_report
    {.method = &kMethods[19]},  // save_markdown_report
    {.method = &kMethods[7]},   // drain_interactions
    {.method = &kMethods[3]},   // drain_errors
    {.method = &kMethods[4]},   // get_options
    {.method = &kMethods[5]},   // get_schema
};

}  // namespace

// Hands the definition to lazy_type along with a cell that outlives each call. kMembers, which the
// definition points at, decides the class order, so from_url, stored as kMethods[25], appears
// third.
PyTypeObject* coverage_map_class() {
  // A function-local static, so one cell serves every call; it is passed to lazy_type by
  // reference.
  static std::atomic<PyTypeObject*> cell{nullptr};
  // A static const local, so it is initialised once, on the first call. basic_size is the full
  // CoverageMapObject, and dealloc is instantiated for core::CoverageState, the Contents type of
  // CoverageMapClass.
  static const TypeDefinition definition{
      .qualified_name = "builtins.CoverageMap",
      .class_name = "CoverageMap",
      .doc = kClassDoc,
      .basic_size = sizeof(CoverageMapObject),
      .dealloc = dealloc_instance<core::CoverageState>,
      .members = kMembers,
  };
  // A null result skips publishing and is returned as is, so coverage_map_type keeps whatever it
  // held before.
  PyTypeObject* type = lazy_type(cell, definition);
  // The release store here pairs with the acquire load in coverage_map_type, so a thread that sees
  // the pointer also sees the finished type. The store happens on every successful call, not only
  // the first.
  if (type != nullptr) publish_coverage_map_type(type);
  return type;
}

}  // namespace vt::python
