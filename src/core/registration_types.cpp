/*
 * Each unroutable reason maps to its word; a value outside the three enumerators falls out of the
 * switch and gets "invalid_param".
 */
#include "core/registration_types.h"

namespace vt::core {

const char* unroutable_reason_word(UnroutableReason reason) {
  switch (reason) {
    case UnroutableReason::multiple_params_in_segment:
      return "multiple_params_in_segment";
    case UnroutableReason::invalid_param:
      return "invalid_param";
    case UnroutableReason::invalid_catch_all:
      return "invalid_catch_all";
  }
  return "invalid_param";
}

}  // namespace vt::core
