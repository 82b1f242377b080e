// Belongs to the plugins unit (plugins.h): what the plugin and hook methods do.
#include "python/capture/plugin_ops.h"

#include "python/binding/convert.h"
#include "python/capture/caller_frames.h"
#include "python/capture/capture.h"
#include "python/capture/readers.h"
#include "python/capture/wrappers.h"

namespace vt::python {

namespace {

PyObject* map_of(PluginObject& self) { return self.contents.coverage.get(); }

PyResult<Ref> new_hook(PyTypeObject* type, PluginObject& self) {
  return new_map_reference(type, Ref::borrow(map_of(self)));
}

// None and "not given" both mean absent.
PyObject* optional(const BoundArgs& args, std::size_t i) { return args[i] == Py_None ? nullptr : args[i]; }

PyResult<Ref> import_class(const char* module_name, const char* class_name) {
  VT_PY_TRY(Ref module, owned(PyImport_ImportModule(module_name)));
  return read_attribute(module.get(), class_name);
}

PyResult<bool> is_instance(PyObject* object, PyObject* cls) {
  int answer = PyObject_IsInstance(object, cls);
  if (answer < 0) return PyError::fetch();
  return answer == 1;
}

PyResult<bool> is_instance_of(PyObject* object, PyObject* module, const char* class_name) {
  VT_PY_TRY(Ref cls, read_attribute(module, class_name));
  return is_instance(object, cls.get());
}

// A module that may be missing: an import that fails with an ordinary exception means "not
// there" (an empty Ref).
PyResult<Ref> try_import(const char* name) { return or_if_ordinary(owned(PyImport_ImportModule(name)), Ref()); }

struct HookTable {
  const char* attribute;
  const char* not_a_dict;
  const char* not_a_list;
};

constexpr HookTable kHttpxTable{"event_hooks", "Client event_hooks must be a dictionary",
                                "Client response hooks must be a list"};
constexpr HookTable kRequestsTable{"hooks", "Session hooks must be a dictionary", "Session response hooks must be a list"};

// Appends a new hook of `hook_type` to table["response"] and stores the list back. Hooks that
// are there already stay in front, and nothing looks for one of ours: tracking twice records
// twice.
PyResult<void> install_hook(PyObject* owner, const HookTable& table_spec, PyTypeObject* hook_type, PluginObject& self) {
  VT_PY_TRY(Ref table, read_attribute(owner, table_spec.attribute));
  if (!PyDict_Check(table.get())) return type_error(table_spec.not_a_dict);
  VT_PY_TRY(Ref key, owned(PyUnicode_FromString("response")));
  // Absent (or a mapping whose lookup fails with an ordinary exception): a new list.
  VT_PY_TRY(Ref hooks, or_if_ordinary(owned(PyObject_GetItem(table.get(), key.get())), Ref()));
  if (!hooks) {
    VT_PY_TRY(hooks, owned(PyList_New(0)));
  } else if (!PyList_Check(hooks.get())) {
    return type_error(table_spec.not_a_list);
  }
  VT_PY_TRY(Ref hook, new_hook(hook_type, self));
  VT_PY_CHECK(status(PyList_Append(hooks.get(), hook.get())));
  return status(PyObject_SetItem(table.get(), key.get(), hooks.get()));
}

// `elapsed` of the test-client record methods: seconds as a float, 0.0 when not given.
PyResult<float> elapsed_argument(const BoundArgs& args, std::size_t i) {
  VT_PY_TRY(std::optional<double> elapsed, args.convert(i, optional_float_argument));
  return static_cast<float>(elapsed.value_or(0.0));
}

}  // namespace

PyResult<Ref> flask_track_client(PluginObject& self, const BoundArgs& args) {
  PyObject* client = args[0];
  VT_PY_TRY(Ref client_class, import_class("werkzeug.test", "Client"));
  VT_PY_TRY(bool tracked_kind, is_instance(client, client_class.get()));
  if (!tracked_kind) {
    return type_error(
        "Expected an instance of `werkzeug.test.Client` or its subclass (e.g., `flask.testing.FlaskClient`)");
  }
  VT_PY_CHECK(wrap_client_methods(client, map_of(self), read_attribute<"request">, flask_response_recorder));
  return Ref::borrow(client);
}

PyResult<Ref> httpx_track_client(PluginObject& self, const BoundArgs& args) {
  PyObject* client = args[0];
  bool sync_client = false;
  bool async_client = false;
  // httpx2 first, then httpx for whichever test httpx2 answered no; a module that cannot be
  // imported is skipped (either library may be the one installed).
  VT_PY_TRY(Ref httpx2, try_import("httpx2"));
  if (httpx2) {
    VT_PY_TRY(sync_client, is_instance_of(client, httpx2.get(), "Client"));
    VT_PY_TRY(async_client, is_instance_of(client, httpx2.get(), "AsyncClient"));
  }
  VT_PY_TRY(Ref httpx, try_import("httpx"));
  if (httpx) {
    if (!sync_client) {
      VT_PY_TRY(sync_client, is_instance_of(client, httpx.get(), "Client"));
    }
    if (!async_client) {
      VT_PY_TRY(async_client, is_instance_of(client, httpx.get(), "AsyncClient"));
    }
  }
  if (!sync_client && !async_client) {
    return type_error("Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`");
  }
  PyTypeObject* hook_type = async_client ? async_response_hook_type() : sync_response_hook_type();
  VT_PY_CHECK(install_hook(client, kHttpxTable, hook_type, self));
  return Ref::borrow(client);
}

PyResult<Ref> django_track_client(PluginObject& self, const BoundArgs& args) {
  PyObject* client = args[0];
  VT_PY_TRY(Ref module, owned(PyImport_ImportModule("django.test")));
  VT_PY_TRY(Ref async_class, read_attribute(module.get(), "AsyncClient"));
  VT_PY_TRY(Ref sync_class, read_attribute(module.get(), "Client"));
  VT_PY_TRY(bool is_async, is_instance(client, async_class.get()));
  if (is_async) {
    VT_PY_CHECK(wrap_async_client_methods(client, map_of(self), read_attribute<"asgi_request">, django_response_recorder));
    return Ref::borrow(client);
  }
  VT_PY_TRY(bool is_sync, is_instance(client, sync_class.get()));
  if (!is_sync) {
    return type_error("Expected an instance of `django.test.Client`, `django.test.AsyncClient`, or their subclasses");
  }
  VT_PY_CHECK(wrap_client_methods(client, map_of(self), read_attribute<"wsgi_request">, django_response_recorder));
  return Ref::borrow(client);
}

PyResult<Ref> requests_track_session(PluginObject& self, const BoundArgs& args) {
  PyObject* session = args[0];
  VT_PY_TRY(Ref session_class, import_class("requests", "Session"));
  VT_PY_TRY(bool is_session, is_instance(session, session_class.get()));
  if (!is_session) return type_error("Expected a `requests.Session` instance");
  VT_PY_CHECK(install_hook(session, kRequestsTable, response_hook_type(), self));
  return Ref::borrow(session);
}

PyResult<Ref> flask_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_TRY(float elapsed, elapsed_argument(args, 3));
  VT_PY_CHECK(record_werkzeug_request(map_of(self), args[0], optional(args, 1), optional(args, 2), elapsed,
                                      ObjectSource::given));
  return Ref::borrow(Py_None);
}

PyResult<Ref> django_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_TRY(float elapsed, elapsed_argument(args, 3));
  VT_PY_CHECK(record_django_request(map_of(self), args[0], optional(args, 1), optional(args, 2), elapsed,
                                    ObjectSource::given));
  return Ref::borrow(Py_None);
}

PyResult<Ref> httpx_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_CHECK(record_httpx_request(map_of(self), args[0], optional(args, 1), optional(args, 2), ObjectSource::given));
  return Ref::borrow(Py_None);
}

PyResult<Ref> requests_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_CHECK(
      record_requests_request(map_of(self), args[0], optional(args, 1), optional(args, 2), ObjectSource::given));
  return Ref::borrow(Py_None);
}

PyResult<Ref> httpx_response_hook(PluginObject& self) { return new_hook(sync_response_hook_type(), self); }

// A hook for AsyncClient must return something awaitable: httpx awaits every hook's result there.
PyResult<Ref> httpx_async_response_hook(PluginObject& self) { return new_hook(async_response_hook_type(), self); }

PyResult<Ref> requests_response_hook(PluginObject& self) { return new_hook(response_hook_type(), self); }

namespace {

// httpx hands a hook the response alone. Whether its caller streams (`client.stream(...)`, or
// `send(..., stream=True)`) is the `stream` of the client's `send`, a few frames up: such a
// response is the caller's to read. Where that frame cannot be found the hook reads the body,
// as httpx's documentation has hooks that need it do.
constexpr int kHookToSendFrames = 6;

PyResult<ResponseBody> httpx_response_body_mode() {
  PyObject* send = attribute_name<"send">();
  PyObject* stream = attribute_name<"stream">();
  if (send == nullptr || stream == nullptr) return ResponseBody::read;
  VT_PY_TRY(Ref streamed, enclosing_frame_variable(send, stream, kHookToSendFrames));
  if (!streamed || !PyBool_Check(streamed.get())) return ResponseBody::read;
  return streamed.get() == Py_True ? ResponseBody::left_unread : ResponseBody::read;
}

}  // namespace

PyResult<Ref> call_sync_response_hook(PluginObject& self, const BoundArgs& args) {
  if (!has_map(self)) return Ref::borrow(Py_None);
  VT_PY_TRY(Ref request, read_attribute<"request">(args[0]));
  VT_PY_TRY(ResponseBody body, httpx_response_body_mode());
  VT_PY_CHECK(record_httpx_request(map_of(self), request.get(), args[0], nullptr, ObjectSource::observed, body));
  return Ref::borrow(Py_None);
}

PyResult<Ref> call_response_hook(PluginObject& self, const BoundArgs& args) {
  if (!has_map(self)) return Ref::borrow(Py_None);
  VT_PY_TRY(Ref request, read_attribute<"request">(args[0]));
  // The session passes its send options as keywords; of them only `stream` is read: a response
  // the caller streams is never read here.
  ResponseBody body = ResponseBody::read;
  if (args.given(2)) {
    int streamed = PyObject_IsTrue(args[2]);
    if (streamed < 0) return PyError::fetch();
    if (streamed == 1) body = ResponseBody::left_unread;
  }
  VT_PY_CHECK(
      record_requests_request(map_of(self), request.get(), args[0], optional(args, 1), ObjectSource::observed, body));
  return Ref::borrow(Py_None);
}

PyResult<Ref> call_async_response_hook(PluginObject& self, const BoundArgs& args) {
  // Without a map the awaitable holds None for it and records nothing.
  if (!has_map(self)) return new_response_hook_awaitable(Py_None, Py_None, args[0], Py_None);
  VT_PY_TRY(Ref request, read_attribute<"request">(args[0]));
  return new_response_hook_awaitable(map_of(self), request.get(), args[0], Py_None);
}

}  // namespace vt::python
