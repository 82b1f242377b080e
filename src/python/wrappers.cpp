#include "python/wrappers.h"

#include <atomic>

#include "python/coverage_map.h"
#include "python/type_builder.h"

namespace vt::python {

namespace {

inline constexpr Param kAwaitableParams[] = {
    {.name = "coverage"}, {.name = "request"}, {.name = "response"}, {.name = "result"}};
inline constexpr Signature kAwaitableNew{"AsyncResponseHookAwaitable.__new__()", kAwaitableParams};

PyResult<Ref> construct_awaitable(PyTypeObject* subtype, const BoundArgs& args) {
  VT_PY_TRY(CoverageMapObject * map, args.convert(0, downcast_coverage_map));
  return new_instance(subtype, AsyncResponseHookAwaitableContents{
                                   .pending_result = Ref::borrow(args[3]),
                                   .coverage = Ref::borrow(as_object(*map)),
                                   .request = Ref::borrow(args[1]),
                                   .response = Ref::borrow(args[2]),
                               });
}

}  // namespace

PyTypeObject* method_wrapper_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .qualified_name = "builtins.MethodWrapper",
                             .class_name = "MethodWrapper",
                             .doc = "Shared method wrapper for test client integrations (Django, Flask, etc.)",
                             .basic_size = sizeof(Instance<MethodWrapperContents>),
                             .dealloc = dealloc_instance<MethodWrapperContents>,
                         });
}

PyTypeObject* async_method_wrapper_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .qualified_name = "builtins.AsyncMethodWrapper",
                             .class_name = "AsyncMethodWrapper",
                             .doc = "Async counterpart to `MethodWrapper`. When called, creates the underlying\n"
                                    "coroutine and wraps it in `AsyncMethodCallAwaitable`.",
                             .basic_size = sizeof(Instance<MethodWrapperContents>),
                             .dealloc = dealloc_instance<MethodWrapperContents>,
                         });
}

PyTypeObject* async_method_call_awaitable_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .qualified_name = "builtins.AsyncMethodCallAwaitable",
                             .class_name = "AsyncMethodCallAwaitable",
                             .doc = "Awaitable that delegates to the underlying async Django test client coroutine,\n"
                                    "then records coverage when the coroutine completes.",
                             .basic_size = sizeof(Instance<AsyncMethodCallContents>),
                             .dealloc = dealloc_instance<AsyncMethodCallContents>,
                         });
}

PyTypeObject* async_response_hook_awaitable_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .qualified_name = "builtins.AsyncResponseHookAwaitable",
                             .class_name = "AsyncResponseHookAwaitable",
                             .doc = "AsyncResponseHookAwaitable(coverage, request, response, result)\n--\n\n",
                             .basic_size = sizeof(Instance<AsyncResponseHookAwaitableContents>),
                             .dealloc = dealloc_instance<AsyncResponseHookAwaitableContents>,
                             .constructor = constructor_entry<kAwaitableNew, construct_awaitable>,
                         });
}

}  // namespace vt::python
