#include "jcover/keyword_map.h"

namespace vt::jcover {

const char* untraceable_reason_word(UntraceableReason reason) {
  return reason == UntraceableReason::invalid_pattern ? "invalid_pattern" : "untraceable_media_type";
}

}  // namespace vt::jcover
