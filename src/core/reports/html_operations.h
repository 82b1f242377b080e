// The operations of the HTML report: one accordion per operation, filed into collapsible groups
// by tag or by the first meaningful path segment.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/model.h"
#include "core/operation.h"
#include "core/reports/html_page.h"
#include "http/methods.h"

namespace vt::core::reports {

// Writes the operation's accordion, counts it on the page and moves it into its group, leaving
// the page's output as it was before the call.
void write_operation_accordion(HtmlPage& page, const PathItem& path_item, http::Method method,
                               const Operation& operation);

// Appends the groups in key order ("other" last) with their summaries and accordions.
void write_operation_groups(HtmlPage& page);

struct GroupKey {
  std::string key;
  std::string display_name;
};
// By the first non-blank tag, else the first path segment that is not "api", a version ("v1",
// "v2", "v3") or a parameter, else "other".
GroupKey group_key_for_operation(const Operation& operation, std::string_view path_template);

// ASCII letters and digits, lower-cased, runs of anything else turned into one "-" between them:
// "User Accounts" gives "user-accounts", "Café" gives "caf".
std::string slugify_tag(std::string_view text);

// "other" after everything, other keys byte-wise.
bool group_is_less(const OperationGroup& a, const OperationGroup& b);

}  // namespace vt::core::reports
