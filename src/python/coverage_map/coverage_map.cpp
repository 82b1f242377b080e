/*
 * Builds the CoverageMap type from a list of bindings. Each bind pairs a name of the class
 * surface, tables::kCoverageMap, with its operation, and that surface table gives the order. A
 * compile-time check of the surface against the list must hold for the build to succeed.
 * coverage_map_class passes surface and bindings to lazy_type and publishes the resulting type for
 * coverage_map_type.
 */
#include "python/coverage_map/coverage_map.h"

#include <atomic>

#include "python/binding/type_builder.h"
#include "python/capture/plugins.h"
#include "python/classes/coverage_map_object.h"
#include "python/coverage_map/construction.h"
#include "python/coverage_map/dict_views.h"
#include "python/coverage_map/dravelkin.h"
#include "python/coverage_map/recording.h"
#include "python/coverage_map/report_methods.h"
#include "python/coverage_map/transport.h"

namespace vt::python {

namespace {

using Map = CoverageMapClass;

// Each row of the class's table with its operation; the table gives the order.
constexpr Binding kBindings[] = {
    bind<Map, "from_dict", from_dict>(),
    bind<Map, "from_path", from_path>(),
    bind<Map, "from_url", from_url>(),
    bind<Map, "requests", requests_property>(),
    bind<Map, "httpx", httpx_property>(),
    bind<Map, "django", django_property>(),
    bind<Map, "flask", flask_property>(),
    bind<Map, "record_error", record_error>(),
    bind<Map, "record_dravelkin_interactions", record_dravelkin_interactions>(),
    bind<Map, "record", record>(),
    bind<Map, "statistic", statistic>(),
    bind<Map, "uncovered_keywords", uncovered_keywords>(),
    bind<Map, "build_json_report", build_json_report>(),
    bind<Map, "operation_report", operation_report>(),
    bind<Map, "operation_reports", operation_reports>(),
    bind<Map, "coverage_gaps", coverage_gaps>(),
    bind<Map, "check_thresholds", check_thresholds>(),
    bind<Map, "generate_text_report", generate_text_report>(),
    bind<Map, "generate_markdown_report", generate_markdown_report>(),
    bind<Map, "generate_report", generate_report>(),
    bind<Map, "save_report", save_report>(),
    bind<Map, "generate_html_report", generate_html_report>(),
    bind<Map, "generate_json_report", generate_json_report>(),
    bind<Map, "save_html_report", save_html_report>(),
    bind<Map, "save_json_report", save_json_report>(),
    bind<Map, "save_markdown_report", save_markdown_report>(),
    bind<Map, "drain_interactions", drain_interactions>(),
    bind<Map, "drain_errors", drain_errors>(),
    bind<Map, "get_options", get_options>(),
    bind<Map, "get_schema", get_schema>(),
};
// Evaluated during compilation, so whenever binds_every_entry is false for this surface and list,
// the build stops here rather than at import.
static_assert(binds_every_entry(Map::surface, kBindings));

}  // namespace

PyTypeObject* coverage_map_class() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  // Initialised once, on the first call. Names, docs and member order come from Map::surface,
  // while kBindings supplies the operations.
  static const TypeDefinition definition{
      .surface = Map::surface,
      .bindings = kBindings,
      .basic_size = sizeof(CoverageMapObject),
      .dealloc = dealloc_instance<core::CoverageState>,
  };
  // Published only when lazy_type returns a type. The release store pairs with the acquire load in
  // coverage_map_type, and a null result leaves the published pointer unchanged.
  PyTypeObject* type = lazy_type(cell, definition);
  if (type != nullptr) publish_coverage_map_type(type);
  return type;
}

}  // namespace vt::python
