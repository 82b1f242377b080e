// The body iterable that a tracked test-client response is left with when reading its body failed
// while it was recorded: the caller's own read then meets the very exception, where it would meet
// it untracked, instead of a body the recording has already spent.
#pragma once

#include <optional>

#include "python/binding/error.h"
#include "python/binding/ref.h"

namespace vt::python {

struct FailedBodyContents {
  std::optional<Ref> failure;  // the exception, until an iteration has raised it
  Ref original;                // the spent body iterable, closed with the response

  template <typename Visit>
  void for_each_ref(Visit&& visit) {
    if (failure) visit(*failure);
    visit(original);
  }
};

PyTypeObject* failed_body_type();

// Sets the response's `response` (its body iterable) to one that raises `failure` on its next
// iteration, then ends; its `close` closes the iterable it replaces. The error is that of a failed
// read or store (the failure then stays the caller's to raise).
PyResult<void> leave_failure_in_body(PyObject* response, Ref failure);

}  // namespace vt::python
