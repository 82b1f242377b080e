// The classes of the module as Python code sees them, one table each, entries in the
// order of the class's dictionary. A new method is one row here and one binding beside its
// operation (bind<Class, "name", op>); the binder, the docstrings, the member order and the type
// stub all follow from the row.
#pragma once

#include <array>

#include "core/reports/dimensions.h"
#include "python/binding/surface.h"

namespace vt::python::tables {

using enum EntryKind;
using enum BorrowKind;

// ---- parameter lists -------------------------------------------------------------------------

inline constexpr Param kOptionalBasePath{
    .name = "base_path", .default_text = "None", .keyword_only = true, .annotation = "str | None"};
// Keyword-only with a default of None, and shared by from_dict, from_path and from_url, where it
// always follows base_path.
inline constexpr Param kOptionalBuffering{
    .name = "buffering", .default_text = "None", .keyword_only = true, .annotation = "bool | None"};
// Each save_* entry and save_report lists output_file first, so the report-shaping options that
// follow stay in the same order as their generate_* counterparts.
inline constexpr Param kOutputFile{
    .name = "output_file", .default_text = "None", .keyword_only = true, .annotation = "str | None"};
// Used by generate_report, save_report, generate_html_report and save_html_report; its None
// default is written as source text, like every default_text here.
inline constexpr Param kTitle{
    .name = "title", .default_text = "None", .keyword_only = true, .annotation = "str | None"};
// The default is source text, so the quotes around html are escaped into the string itself; the
// annotation restricts the accepted words to the three in the Literal.
inline constexpr Param kFormat{.name = "format",
                               .default_text = "\"html\"",
                               .keyword_only = true,
                               .annotation = "Literal[\"html\", \"json\", \"markdown\"]"};
// With no default and keyword_only left unset, method is a required positional argument wherever
// it appears, always ahead of path.
inline constexpr Param kMethodText{.name = "method", .annotation = "str"};
// Paired with kMethodText in record_error, record_dravelkin_interactions and operation_report, so
// those three agree on a (method, path) prefix.
inline constexpr Param kPathText{.name = "path", .annotation = "str"};
// Unlike the other None-defaulted options it is not keyword-only, so callers may pass the
// timestamp positionally after request and response, or after response in ResponseHook.__call__.
inline constexpr Param kOptionalTimestamp{
    .name = "timestamp", .default_text = "None", .annotation = "float | None"};
// The one positional argument of every plugin and hook constructor, and the first argument of
// AsyncResponseHookAwaitable's constructor.
inline constexpr Param kCoverage{.name = "coverage", .annotation = "CoverageMap"};

// Only schema is positional; location is listed here alone, so from_path and from_url accept
// base_path and buffering but no location.
inline constexpr Param kFromDictParams[] = {
    {.name = "schema", .annotation = "dict[str, Any]"},
    kOptionalBasePath,
    {.name = "location", .default_text = "None", .keyword_only = true, .annotation = "str | None"},
    kOptionalBuffering,
};
// Accepts a path-like as well as a string, per its annotation; the remaining two options match
// those of from_url.
inline constexpr Param kFromPathParams[] = {
    {.name = "path", .annotation = "str | Path"}, kOptionalBasePath, kOptionalBuffering};
// The same two keyword-only options as from_path, after a required url string.
inline constexpr Param kFromUrlParams[] = {
    {.name = "url", .annotation = "str"}, kOptionalBasePath, kOptionalBuffering};
// All three arguments are required and positional, in the order method, path, message.
inline constexpr Param kRecordErrorParams[] = {
    kMethodText, kPathText, {.name = "message", .annotation = "str"}};
// Shares the (method, path) prefix with record_error; the third argument is a list whose items the
// annotation leaves as Any.
inline constexpr Param kRecordDravelkinParams[] = {
    kMethodText, kPathText, {.name = "interactions", .annotation = "list[Any]"}};
// request and response carry no annotation and no default, so CoverageMap.record requires both;
// only timestamp may be left out.
inline constexpr Param kRecordParams[] = {{.name = "request"}, {.name = "response"}, kOptionalTimestamp};
// Just the (method, path) pair, used by operation_report to pick a single operation.
inline constexpr Param kOperationReportParams[] = {kMethodText, kPathText};

// A constexpr builder so kCheckThresholdsParams can be filled in a constant expression; each
// threshold is keyword-only, defaults to None and is annotated float | None.
constexpr Param threshold(std::string_view name) {
  // The name is stored as a string_view, so the text it refers to must outlive the table; the
  // dimension words it receives are constexpr data and do.
  return {.name = name, .default_text = "None", .keyword_only = true, .annotation = "float | None"};
}
// One per coverage dimension, in order.
inline constexpr auto kCheckThresholdsParams = [] {
  // The array's length is taken from kDimensions, so adding a coverage dimension adds a
  // check_thresholds keyword with no change here; it is value-initialised first because a constant
  // expression cannot read uninitialised elements.
  std::array<Param, core::reports::kDimensions.size()> params{};
  // Each keyword is named by its dimension's word, in the dimensions' order, so the signature's
  // keyword order follows kDimensions exactly.
  for (std::size_t i = 0; i < params.size(); ++i) params[i] = threshold(core::reports::kDimensions[i].word);
  // The lambda is invoked immediately, making the filled array itself the inline constexpr value.
  return params;
}();

// A keyword-only bool whose default is given as source text, such as "True" or "False", not as a
// bool.
constexpr Param flag(std::string_view name, std::string_view default_text) {
  // Unlike threshold, the default text is supplied by the caller, so one builder serves options
  // that default either way.
  return {.name = name, .default_text = default_text, .keyword_only = true, .annotation = "bool"};
}
// width has no default_text, so it is a required keyword argument of generate_text_report; the
// three flags and show_missing may be omitted.
inline constexpr Param kGenerateTextReportParams[] = {
    {.name = "width", .keyword_only = true, .annotation = "int"},
    flag("colored", "True"),
    flag("skip_covered", "False"),
    flag("skip_empty", "False"),
    {.name = "show_missing",
     .default_text = "None",
     .keyword_only = true,
     .annotation = "Sequence[str] | None"},
};

// Shared by the generate and save Markdown entries, so both keep one spelling, default and
// annotation.
inline constexpr Param kReportUrl{
    .name = "report_url", .default_text = "None", .keyword_only = true, .annotation = "str | None"};
// A None-defaulted float; the Markdown docstring documents its range as a ratio, not the
// percentage used by check_thresholds.
inline constexpr Param kWeakThreshold{
    .name = "weak_threshold", .default_text = "None", .keyword_only = true, .annotation = "float | None"};
// Shared by both Markdown entries, keyword-only and None by default.
inline constexpr Param kSubText{
    .name = "sub_text", .default_text = "None", .keyword_only = true, .annotation = "str | None"};
// None stands for every column; the accepted column names are listed only in the Markdown
// docstring.
inline constexpr Param kColumns{
    .name = "columns", .default_text = "None", .keyword_only = true, .annotation = "Sequence[str] | None"};
// The save variant below is this list with kOutputFile put in front, so a new option has to be
// added to both lists.
inline constexpr Param kGenerateMarkdownReportParams[] = {
    kReportUrl, kWeakThreshold, flag("is_pull_request", "False"), kSubText, kColumns};
// Repeats kGenerateMarkdownReportParams after output_file; flag("is_pull_request", "False") is
// built afresh in each list rather than shared.
inline constexpr Param kSaveMarkdownReportParams[] = {
    kOutputFile, kReportUrl, kWeakThreshold, flag("is_pull_request", "False"), kSubText, kColumns};

// Both options are keyword-only, so generate_report takes no positional arguments.
inline constexpr Param kGenerateReportParams[] = {kFormat, kTitle};
// save_report extends kGenerateReportParams with output_file in front and a show_suggestions flag,
// defaulting to False, at the end.
inline constexpr Param kSaveReportParams[] = {kOutputFile, kFormat, kTitle,
                                              flag("show_suggestions", "False")};
// The single-option list of generate_html_report.
inline constexpr Param kTitleParams[] = {kTitle};
// save_html_report takes output_file and title, both keyword-only and None by default.
inline constexpr Param kSaveHtmlReportParams[] = {kOutputFile, kTitle};
// save_json_report's only option.
inline constexpr Param kOutputFileParams[] = {kOutputFile};

// The constructor signature of the four plugins and the three response hooks: one required,
// positional CoverageMap.
inline constexpr Param kCoverageParams[] = {kCoverage};
// Annotated with the type variable _T, which the track_client rows also name as their return type,
// so the stub returns the argument's type.
inline constexpr Param kClientParams[] = {{.name = "client", .annotation = "_T"}};
// The requests plugin's counterpart to kClientParams, under the name session.
inline constexpr Param kSessionParams[] = {{.name = "session", .annotation = "_T"}};
// Flask and Django record take response as optional, with None, and add an elapsed argument after
// timestamp, positional and float | None.
inline constexpr Param kTimedRecordParams[] = {
    {.name = "request"},
    {.name = "response", .default_text = "None"},
    kOptionalTimestamp,
    {.name = "elapsed", .default_text = "None", .annotation = "float | None"},
};
// The httpx record matches kTimedRecordParams without elapsed; response still defaults to None.
inline constexpr Param kHttpxRecordParams[] = {
    {.name = "request"}, {.name = "response", .default_text = "None"}, kOptionalTimestamp};
// Unlike the httpx and test-client variants, response has no default here, so requests record
// needs both objects.
inline constexpr Param kRequestsRecordParams[] = {
    {.name = "request"}, {.name = "response"}, kOptionalTimestamp};
// One required positional response, used by the SyncResponseHook and AsyncResponseHook calls.
inline constexpr Param kResponseParams[] = {{.name = "response"}};
// `stream` is the one option of the session's send that the hook reads: a streamed response's body
// is left for the caller.
inline constexpr Param kResponseHookParams[] = {
    {.name = "response"},
    kOptionalTimestamp,
    {.name = "stream", .default_text = "None", .keyword_only = true, .annotation = "bool | None"}};
// send takes exactly one value, the value passed on to the awaited coroutine protocol.
inline constexpr Param kSendParams[] = {{.name = "value"}};
// throw takes a single exception argument, not the older three-argument form.
inline constexpr Param kThrowParams[] = {{.name = "exc"}};
// The order coverage, request, response, result matches new_response_hook_awaitable, and result is
// the value AsyncResponseHookAwaitableContents keeps as pending_result until taken.
inline constexpr Param kHookAwaitableParams[] = {
    kCoverage, {.name = "request"}, {.name = "response"}, {.name = "result"}};

// ---- CoverageMap ------------------------------------------------------------------------------

inline constexpr Entry kCoverageMapEntries[] = {
    {.kind = class_method,
     .name = "from_dict",
     .params = kFromDictParams,
     .doc = "Create a coverage map from a parsed OpenAPI specification.\n"
            "\n"
            "Args:\n"
            "    schema: The OpenAPI specification as a dictionary.\n"
            "    base_path: Base path prefix for all operations.\n"
            "    location: Location hint for error messages.\n"
            "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
            "\n"
            "Returns:\n"
            "    A new `CoverageMap` instance.",
     .returns = "CoverageMap"},
    {.kind = class_method, .name = "from_path", .params = kFromPathParams, .returns = "CoverageMap"},
    {.kind = class_method,
     .name = "from_url",
     .params = kFromUrlParams,
     .doc = "Create a coverage map from an OpenAPI specification URL.\n"
            "\n"
            "Fetches the schema from the given URL and parses it as JSON or YAML.\n"
            "\n"
            "Args:\n"
            "    url: URL to fetch the OpenAPI specification from.\n"
            "    base_path: Base path prefix for all operations.\n"
            "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
            "\n"
            "Returns:\n"
            "    A new `CoverageMap` instance.",
     .returns = "CoverageMap"},
    // The plugin properties borrow the map themselves, only while taking a reference to it.
    {.kind = getter, .name = "requests", .returns = "RequestsPlugin"},
    {.kind = getter, .name = "httpx", .returns = "HttpxPlugin"},
    {.kind = getter, .name = "django", .returns = "DjangoPlugin"},
    {.kind = getter, .name = "flask", .returns = "FlaskPlugin"},
    {.kind = method, .name = "record_error", .params = kRecordErrorParams, .borrow = exclusive},
    {.kind = method,
     .name = "record_dravelkin_interactions",
     .params = kRecordDravelkinParams,
     .borrow = exclusive,
     .returns = "list[tuple[str, str]]"},
    {.kind = method, .name = "record", .params = kRecordParams, .borrow = exclusive},
    {.kind = method, .name = "statistic", .borrow = exclusive, .returns = "dict[str, Any]"},
    {.kind = method,
     .name = "uncovered_keywords",
     .doc = "Returns keywords without full coverage.",
     .borrow = exclusive,
     .returns = "list[dict[str, Any]]"},
    {.kind = method,
     .name = "build_json_report",
     .doc = "Returns the full coverage report as a Python dict.",
     .borrow = exclusive,
     .returns = "dict[str, Any]"},
    {.kind = method,
     .name = "operation_report",
     .params = kOperationReportParams,
     .doc = "Returns the report for a single operation as a Python dict, or None if not found.",
     .borrow = exclusive,
     .returns = "dict[str, Any] | None"},
    {.kind = method,
     .name = "operation_reports",
     .doc = "Returns per-operation report data for all operations as a Python list.",
     .borrow = exclusive,
     .returns = "list[dict[str, Any]]"},
    {.kind = method,
     .name = "coverage_gaps",
     .doc = "Returns all coverage gaps as a flat list of dicts.\n"
            "\n"
            "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.",
     .borrow = exclusive,
     .returns = "list[dict[str, Any]]"},
    {.kind = method,
     .name = "check_thresholds",
     .params = kCheckThresholdsParams,
     .doc =
         "Check per-dimension coverage thresholds.\n"
         "\n"
         "All threshold values are percentages (0\u2013100). Dimensions with no data (total == 0)\n"
         "are silently skipped. Returns an empty list if all configured thresholds are met.\n"
         "\n"
         "`response_keywords` is not covered by any other threshold \u2014 it must be set explicitly.\n"
         "\n"
         "Returns:\n"
         "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).",
     .borrow = exclusive,
     .returns = "list[dict[str, Any]]"},
    {.kind = method,
     .name = "generate_text_report",
     .params = kGenerateTextReportParams,
     .borrow = exclusive,
     .returns = "str"},
    {.kind = method,
     .name = "generate_markdown_report",
     .params = kGenerateMarkdownReportParams,
     .doc =
         "Generate a Markdown coverage report.\n"
         "\n"
         "Args:\n"
         "    `report_url`: Optional URL to link to the full HTML report\n"
         "    `weak_threshold`: Parameter coverage ratio below which an operation is flagged (0.0\u20131.0, "
         "default 1.0)\n"
         "    `columns`: List of columns to include (default: all). Valid values: parameters, keywords, "
         "responses, examples\n"
         "\n"
         "Returns: Markdown report content as a string",
     .borrow = exclusive,
     .returns = "str"},
    {.kind = method,
     .name = "generate_report",
     .params = kGenerateReportParams,
     .doc = "Generate a coverage report.\n"
            "\n"
            "Args:\n"
            "    format: Output format - \"html\" (default) or \"json\"\n"
            "    title: Custom title for HTML reports\n"
            "\n"
            "Returns: Report content as a string",
     .borrow = exclusive,
     .returns = "str"},
    {.kind = method,
     .name = "save_report",
     .params = kSaveReportParams,
     .doc = "Save a coverage report to a file.\n"
            "\n"
            "Args:\n"
            "    `output_file`: Output file path. Defaults based on format.\n"
            "    `format`: Output format - \"html\" (default) or \"json\"\n"
            "    `title`: Custom title for HTML reports\n"
            "    `show_suggestions`: Show suggestions panel in HTML reports (internal testing)",
     .borrow = exclusive},
    {.kind = method,
     .name = "generate_html_report",
     .params = kTitleParams,
     .borrow = exclusive,
     .returns = "str"},
    {.kind = method, .name = "generate_json_report", .borrow = exclusive, .returns = "str"},
    {.kind = method, .name = "save_html_report", .params = kSaveHtmlReportParams, .borrow = exclusive},
    {.kind = method, .name = "save_json_report", .params = kOutputFileParams, .borrow = exclusive},
    {.kind = method,
     .name = "save_markdown_report",
     .params = kSaveMarkdownReportParams,
     .borrow = exclusive},
    {.kind = method,
     .name = "drain_interactions",
     .doc = "Drain buffered interactions as a list of plain dicts for xdist transport.\n"
            "\n"
            "Each dict has keys: method (str), path (str | None), url (str), body (bytes | None),\n"
            "headers (dict), `status_code` (int | None), elapsed (float | None),\n"
            "`response_body` (bytes | None), `response_headers` (dict), timestamp (float).\n"
            "\n"
            "A non-None path means the interaction was recorded against that operation\n"
            "explicitly and must be replayed the same way.\n"
            "\n"
            "Returns an empty list if buffering was not enabled.",
     .borrow = exclusive,
     .returns = "list[dict[str, Any]]"},
    {.kind = method,
     .name = "drain_errors",
     .doc = "Drain buffered operation errors as a list of dicts with keys: method (str),\n"
            "path (str), message (str). Empty if buffering was not enabled.",
     .borrow = exclusive,
     .returns = "list[dict[str, str]]"},
    {.kind = method,
     .name = "get_options",
     .doc = "Return the arguments this map was built with, as a dict with keys `base_path`\n"
            "and location (both str | None). Empty values if buffering is not enabled.\n"
            "\n"
            "Used by xdist workers so the controller can rebuild an equivalent map.",
     .borrow = shared,
     .returns = "dict[str, str | None]"},
    {.kind = method,
     .name = "get_schema",
     .doc = "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled.\n"
            "\n"
            "Used by xdist workers to send the schema to the controller process.",
     .borrow = shared,
     .returns = "dict[str, Any] | None"},
};

// The qualified name places the class in builtins; the table's rows set the class dictionary's
// order, from the class methods to get_schema.
inline constexpr ClassSurface kCoverageMap{
    .name = "CoverageMap",
    .qualified_name = "builtins.CoverageMap",
    .doc =
        "Tracks API test coverage against an `OpenAPI` specification.\n"
        "\n"
        "The main entry point for `Veldmark`. Load your `OpenAPI` spec, record HTTP\n"
        "traffic, and generate coverage reports.\n"
        "\n"
        "Example:\n"
        "```python\n"
        ">>> import veldmark_tessaly\n"
        ">>> import requests\n"
        ">>>\n"
        ">>> coverage = veldmark_tessaly.CoverageMap.from_path(\"openapi.json\")\n"
        ">>> session = coverage.requests.track_session(requests.Session())\n"
        ">>> session.get(\"https://api.example.com/users\")\n"
        ">>> coverage.save_report(output_file=\"coverage.html\")\n"
        "```",
    .entries = kCoverageMapEntries,
};

// ---- the plugins ------------------------------------------------------------------------------

inline constexpr Entry kFlaskPluginEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kCoverageParams},
    {.kind = method, .name = "track_client", .params = kClientParams, .borrow = shared, .returns = "_T"},
    {.kind = method, .name = "record", .params = kTimedRecordParams, .borrow = shared},
};
// Its rows match the Django plugin's row for row; only the names and the entries table differ.
inline constexpr ClassSurface kFlaskPlugin{
    .name = "FlaskPlugin", .qualified_name = "builtins.FlaskPlugin", .entries = kFlaskPluginEntries};

// The two hook factories take no parameters and return different hook classes, one for sync
// clients and one whose call returns an awaitable.
inline constexpr Entry kHttpxPluginEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kCoverageParams},
    {.kind = method, .name = "track_client", .params = kClientParams, .borrow = shared, .returns = "_T"},
    {.kind = method, .name = "record", .params = kHttpxRecordParams, .borrow = shared},
    {.kind = method, .name = "response_hook", .borrow = shared, .returns = "SyncResponseHook"},
    {.kind = method, .name = "async_response_hook", .borrow = shared, .returns = "AsyncResponseHook"},
};
// Listed third in kAllClasses, after the Flask plugin.
inline constexpr ClassSurface kHttpxPlugin{
    .name = "HttpxPlugin", .qualified_name = "builtins.HttpxPlugin", .entries = kHttpxPluginEntries};

// Identical to kFlaskPluginEntries: a CoverageMap constructor, a track_client returning _T, and a
// record taking kTimedRecordParams.
inline constexpr Entry kDjangoPluginEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kCoverageParams},
    {.kind = method, .name = "track_client", .params = kClientParams, .borrow = shared, .returns = "_T"},
    {.kind = method, .name = "record", .params = kTimedRecordParams, .borrow = shared},
};
// Declared after httpx in this file and listed after it in kAllClasses.
inline constexpr ClassSurface kDjangoPlugin{
    .name = "DjangoPlugin", .qualified_name = "builtins.DjangoPlugin", .entries = kDjangoPluginEntries};

// The only plugin with track_session instead of track_client, and its response_hook returns
// ResponseHook rather than SyncResponseHook.
inline constexpr Entry kRequestsPluginEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kCoverageParams},
    {.kind = method, .name = "track_session", .params = kSessionParams, .borrow = shared, .returns = "_T"},
    {.kind = method, .name = "record", .params = kRequestsRecordParams, .borrow = shared},
    {.kind = method, .name = "response_hook", .borrow = shared, .returns = "ResponseHook"},
};
// The last plugin in kAllClasses, right before the method wrappers.
inline constexpr ClassSurface kRequestsPlugin{
    .name = "RequestsPlugin", .qualified_name = "builtins.RequestsPlugin", .entries = kRequestsPluginEntries};

// ---- the method wrappers and their awaitable --------------------------------------------------
// A wrapper's `__doc__` is answered by its attribute lookup, not by an entry: the class keeps its
// own docstring.

inline constexpr Entry kMethodWrapperEntries[] = {
    {.kind = getter, .name = "__name__", .borrow = shared, .returns = "str"},
    {.kind = getter, .name = "__wrapped__", .borrow = shared, .returns = "Callable[..., Any]"},
    {.kind = call, .name = "__call__", .borrow = shared, .returns = "Any", .any_arguments = true},
};
// No constructor row: per the wrappers header, instances are made by wrap_client_methods, not by
// Python code.
inline constexpr ClassSurface kMethodWrapper{
    .name = "MethodWrapper",
    .qualified_name = "builtins.MethodWrapper",
    .doc = "Shared method wrapper for test client integrations (Django, Flask, etc.)",
    .entries = kMethodWrapperEntries};

// The four extra getters hand out the wrapped method's own attributes, so the wrapper's signature
// matches the method it shadows.
inline constexpr Entry kAsyncMethodWrapperEntries[] = {
    {.kind = getter, .name = "__name__", .borrow = shared, .returns = "str"},
    {.kind = getter, .name = "__wrapped__", .borrow = shared, .returns = "Callable[..., Any]"},
    // The wrapped method's own, so that it stays a coroutine function to `inspect`.
    {.kind = getter, .name = "__code__", .borrow = shared, .returns = "Any"},
    {.kind = getter, .name = "__defaults__", .borrow = shared, .returns = "tuple[Any, ...] | None"},
    {.kind = getter, .name = "__kwdefaults__", .borrow = shared, .returns = "dict[str, Any] | None"},
    {.kind = getter, .name = "__annotations__", .borrow = shared, .returns = "dict[str, Any]"},
    {.kind = call,
     .name = "__call__",
     .borrow = shared,
     .returns = "AsyncMethodCallAwaitable",
     .any_arguments = true},
};
// Like MethodWrapper it has no constructor row; wrap_async_client_methods installs it.
inline constexpr ClassSurface kAsyncMethodWrapper{
    .name = "AsyncMethodWrapper",
    .qualified_name = "builtins.AsyncMethodWrapper",
    .doc =
        "Async counterpart to `MethodWrapper`. When called, creates the underlying\n"
        "coroutine and wraps it in `AsyncMethodCallAwaitable`.",
    .entries = kAsyncMethodWrapperEntries};

// No constructor row; each call of an AsyncMethodWrapper returns a new one. __iter__ returns the
// awaitable's own type, so __await__ can hand it back as its own iterator.
inline constexpr Entry kAsyncMethodCallAwaitableEntries[] = {
    {.kind = method, .name = "send", .params = kSendParams, .borrow = shared, .returns = "Any"},
    {.kind = method, .name = "throw", .params = kThrowParams, .borrow = shared, .returns = "Any"},
    // With send, throw and __await__: a coroutine to asyncio.
    {.kind = method, .name = "close", .borrow = shared, .returns = "None"},
    {.kind = await_slot, .name = "__await__", .borrow = shared, .returns = "Generator[Any, Any, Any]"},
    {.kind = iter_slot, .name = "__iter__", .borrow = shared, .returns = "AsyncMethodCallAwaitable"},
    {.kind = next_slot, .name = "__next__", .borrow = shared, .returns = "Any"},
};
// Created only by AsyncMethodWrapper calls; its contents keep the coroutine, the client and any
// redirect chain.
inline constexpr ClassSurface kAsyncMethodCallAwaitable{
    .name = "AsyncMethodCallAwaitable",
    .qualified_name = "builtins.AsyncMethodCallAwaitable",
    .doc =
        "Awaitable that delegates to the underlying async Django test client coroutine,\n"
        "then records coverage when the coroutine completes.",
    .entries = kAsyncMethodCallAwaitableEntries};

// ---- the response hooks and their awaitable ---------------------------------------------------

// A hook never changes: a copy of it is the hook itself. A pickled hook records into its map when
// it is unpickled in the same process while the hook pickled lives; anywhere else it records
// nothing.
inline constexpr Param kMemoParams[] = {{.name = "memo", .annotation = "dict[int, Any]"}};
// Shared by all three hook tables; it lists no params and no borrow, unlike their call rows.
inline constexpr Entry kReduceEntry{
    .kind = method,
    .name = "__reduce__",
    .doc =
        "Unpickled in this process while this hook lives, the hook records into the same map;\n"
        "anywhere else it records nothing.",
    .returns = "tuple[Any, ...]"};
// Shared by __copy__ and __deepcopy__, so both document the same rule.
inline constexpr std::string_view kCopyDoc = "The hook itself: a hook never changes.";
// Returns Self, matching the rule that a copy is the hook itself.
inline constexpr Entry kCopyEntry{.kind = method, .name = "__copy__", .doc = kCopyDoc, .returns = "Self"};
// Takes the memo dict that copy.deepcopy passes, keyed by object id; Self is returned.
inline constexpr Entry kDeepCopyEntry{
    .kind = method, .name = "__deepcopy__", .params = kMemoParams, .doc = kCopyDoc, .returns = "Self"};

// Its call takes only the response, unlike ResponseHook, which also reads timestamp and stream.
inline constexpr Entry kSyncResponseHookEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kCoverageParams},
    {.kind = call, .name = "__call__", .params = kResponseParams, .borrow = shared},
    kReduceEntry,
    kCopyEntry,
    kDeepCopyEntry,
};
// Made by HttpxPlugin.response_hook, per its return annotation, or directly from a CoverageMap.
inline constexpr ClassSurface kSyncResponseHook{.name = "SyncResponseHook",
                                                .qualified_name = "builtins.SyncResponseHook",
                                                .entries = kSyncResponseHookEntries};

// extra_keywords lets the call accept other keyword arguments a session passes to its hooks
// besides stream, which is the only one kResponseHookParams names.
inline constexpr Entry kResponseHookEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kCoverageParams},
    {.kind = call,
     .name = "__call__",
     .params = kResponseHookParams,
     .borrow = shared,
     .extra_keywords = true},
    kReduceEntry,
    kCopyEntry,
    kDeepCopyEntry,
};
// Returned by RequestsPlugin.response_hook; it shares the reduce and copy rows with the other two
// hooks.
inline constexpr ClassSurface kResponseHook{
    .name = "ResponseHook", .qualified_name = "builtins.ResponseHook", .entries = kResponseHookEntries};

// Its call returns an AsyncResponseHookAwaitable, built from the map, the response and its
// request.
inline constexpr Entry kAsyncResponseHookEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kCoverageParams},
    {.kind = call,
     .name = "__call__",
     .params = kResponseParams,
     .borrow = shared,
     .returns = "AsyncResponseHookAwaitable"},
    kReduceEntry,
    kCopyEntry,
    kDeepCopyEntry,
};
// Made by HttpxPlugin.async_response_hook, per its return annotation.
inline constexpr ClassSurface kAsyncResponseHook{.name = "AsyncResponseHook",
                                                 .qualified_name = "builtins.AsyncResponseHook",
                                                 .entries = kAsyncResponseHookEntries};

// The only awaitable with a constructor row, taking kHookAwaitableParams; __await__ and __iter__
// borrow shared, while __next__ borrows exclusively.
inline constexpr Entry kAsyncResponseHookAwaitableEntries[] = {
    {.kind = constructor, .name = "__new__", .params = kHookAwaitableParams},
    {.kind = await_slot, .name = "__await__", .borrow = shared, .returns = "Generator[Any, Any, Any]"},
    {.kind = iter_slot, .name = "__iter__", .borrow = shared, .returns = "AsyncResponseHookAwaitable"},
    // Exclusive: the pending result is taken exactly once.
    {.kind = next_slot, .name = "__next__", .borrow = exclusive, .returns = "Any"},
};
// Listed last in kAllClasses and, unlike FailedBody, present in the type stub.
inline constexpr ClassSurface kAsyncResponseHookAwaitable{
    .name = "AsyncResponseHookAwaitable",
    .qualified_name = "builtins.AsyncResponseHookAwaitable",
    .entries = kAsyncResponseHookAwaitableEntries};

// ---- a test-client body whose tracked read failed -------------------------------------------------
// Left in a werkzeug response for the caller's own read to raise the failure; the module hands it
// out by no call of its own, and the type stub does not list it.

inline constexpr Entry kFailedBodyEntries[] = {
    {.kind = method, .name = "close", .borrow = shared, .returns = "None"},
    {.kind = iter_slot, .name = "__iter__", .borrow = shared, .returns = "FailedBody"},
    // Exclusive: the failure is raised once.
    {.kind = next_slot, .name = "__next__", .borrow = exclusive, .returns = "bytes"},
};
// Left out of kAllClasses, so the type stub omits it; it is built without a constructor row.
inline constexpr ClassSurface kFailedBody{
    .name = "FailedBody",
    .qualified_name = "builtins.FailedBody",
    .doc = "A response body whose reading failed: raises that failure once, then ends.",
    .entries = kFailedBodyEntries};

// Every class, in the order the type stub lists them.
inline constexpr std::array<const ClassSurface*, 12> kAllClasses = {
    &kCoverageMap,      &kFlaskPlugin,   &kHttpxPlugin,        &kDjangoPlugin,
    &kRequestsPlugin,   &kMethodWrapper, &kAsyncMethodWrapper, &kAsyncMethodCallAwaitable,
    &kSyncResponseHook, &kResponseHook,  &kAsyncResponseHook,  &kAsyncResponseHookAwaitable,
};

}  // namespace vt::python::tables
