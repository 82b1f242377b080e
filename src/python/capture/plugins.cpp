// The plugin classes (FlaskPlugin, HttpxPlugin, DjangoPlugin, RequestsPlugin): what CoverageMap's
// plugin properties hand out. Each tracks a client or session (type check against the library's
// classes, imported by name on every call; then hook or wrapper installation) or records objects
// the caller already holds; every recording ends in a converter of capture.h.
#include "python/capture/plugins.h"

#include <atomic>
#include <cstddef>

#include "python/binding/convert.h"
#include "python/capture/capture.h"
#include "python/capture/map_reference.h"
#include "python/capture/readers.h"
#include "python/capture/response_hooks.h"
#include "python/capture/wrappers.h"
#include "python/classes/class_tables.h"

namespace vt::python {

namespace {

// The class structs and binding tables below need these before the functions that hold each
// class's cell are defined.
PyTypeObject* flask_plugin_type();
PyTypeObject* httpx_plugin_type();
PyTypeObject* django_plugin_type();
PyTypeObject* requests_plugin_type();

// The hook records into the plugin's own CoverageMap object, not a copy of it.
PyResult<Ref> new_hook(PyTypeObject* type, PluginObject& self) {
  return new_response_hook(type, Ref::borrow(map_of(self)));
}

// The module is imported again on every call, and an import failure goes to the caller unchanged.
// Only try_import treats a missing module as absent.
PyResult<Ref> import_class(const char* module_name, const char* class_name) {
  VT_PY_TRY(Ref module, owned(PyImport_ImportModule(module_name)));
  return read_attribute(module.get(), class_name);
}

// PyObject_IsInstance returns -1 when the check itself raises, for example from an
// `__instancecheck__`. That error is returned rather than read as false.
PyResult<bool> is_instance(PyObject* object, PyObject* cls) {
  int answer = PyObject_IsInstance(object, cls);
  if (answer < 0) return PyError::fetch();
  return answer == 1;
}

// A module without `class_name` fails here with the attribute error, not with a false answer.
PyResult<bool> is_instance_of(PyObject* object, PyObject* module, const char* class_name) {
  VT_PY_TRY(Ref cls, read_attribute(module, class_name));
  return is_instance(object, cls.get());
}

// A module that may be missing: an import that fails with an ordinary exception means "not
// there" (an empty Ref).
PyResult<Ref> try_import(const char* name) {
  // A KeyboardInterrupt or other non-ordinary failure during the import still reaches the caller.
  return or_if_ordinary(owned(PyImport_ImportModule(name)), Ref());
}

// Where a library keeps its hooks, and the messages for when that attribute, or its "response"
// entry, has the wrong type.
struct HookTable {
  const char* attribute;
  const char* not_a_dict;
  const char* not_a_list;
};

constexpr HookTable kHttpxTable{"event_hooks", "Client event_hooks must be a dictionary",
                                "Client response hooks must be a list"};
constexpr HookTable kRequestsTable{"hooks", "Session hooks must be a dictionary",
                                   "Session response hooks must be a list"};

// Appends a new hook of `hook_type` to table["response"] and stores the list back. Hooks that
// are there already stay in front, and nothing looks for one of ours: tracking twice records
// twice.
PyResult<void> install_hook(PyObject* owner, const HookTable& table_spec, PyTypeObject* hook_type,
                            PluginObject& self) {
  VT_PY_TRY(Ref table, read_attribute(owner, table_spec.attribute));
  // PyDict_Check accepts dict subclasses, so a subclass passes. Any other mapping is refused
  // before anything is built.
  if (!PyDict_Check(table.get())) return type_error(table_spec.not_a_dict);
  VT_PY_TRY(Ref key, owned(PyUnicode_FromString("response")));
  // Absent (or a mapping whose lookup fails with an ordinary exception): a new list.
  VT_PY_TRY(Ref hooks, or_if_ordinary(owned(PyObject_GetItem(table.get(), key.get())), Ref()));
  // A list is created only when the key was absent. The SetItem at the end then adds the key to
  // the table.
  if (!hooks) {
    VT_PY_TRY(hooks, owned(PyList_New(0)));
  } else if (!PyList_Check(hooks.get())) {
    return type_error(table_spec.not_a_list);
  }
  VT_PY_TRY(Ref hook, new_hook(hook_type, self));
  // An existing list is changed in place. If the SetItem below then fails, that list already holds
  // the hook.
  VT_PY_CHECK(status(PyList_Append(hooks.get(), hook.get())));
  return status(PyObject_SetItem(table.get(), key.get(), hooks.get()));
}

// `elapsed` of the test-client record methods: seconds as a float, 0.0 when not given.
PyResult<float> elapsed_argument(const BoundArgs& args, std::size_t i) {
  // None and an absent argument both become 0.0. Narrowing to float rounds the value, so 0.1 is
  // stored as the nearest float.
  VT_PY_TRY(std::optional<double> elapsed, args.convert(i, optional_float_argument));
  return static_cast<float>(elapsed.value_or(0.0));
}

// The returned object is the client that was given, so `client = plugin.track_client(client)`
// keeps working.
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

// Trace: with httpx2 not installed and an httpx.AsyncClient, the httpx2 block is skipped,
// sync_client stays false, and async_client becomes true, which selects the async hook.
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
  // If both tests answered yes, the async hook wins, because only that one returns something
  // awaitable.
  PyTypeObject* hook_type = async_client ? async_response_hook_type() : sync_response_hook_type();
  VT_PY_CHECK(install_hook(client, kHttpxTable, hook_type, self));
  return Ref::borrow(client);
}

// AsyncClient is tested first, so an object that is an instance of both classes gets the async
// wrappers. A failed import of django.test goes to the caller.
PyResult<Ref> django_track_client(PluginObject& self, const BoundArgs& args) {
  PyObject* client = args[0];
  VT_PY_TRY(Ref module, owned(PyImport_ImportModule("django.test")));
  VT_PY_TRY(Ref async_class, read_attribute(module.get(), "AsyncClient"));
  VT_PY_TRY(Ref sync_class, read_attribute(module.get(), "Client"));
  VT_PY_TRY(bool is_async, is_instance(client, async_class.get()));
  if (is_async) {
    // The async wrappers take the request from the response's `asgi_request`; the sync ones below
    // take it from `wsgi_request`.
    VT_PY_CHECK(wrap_async_client_methods(client, map_of(self), read_attribute<"asgi_request">,
                                          django_response_recorder));
    return Ref::borrow(client);
  }
  VT_PY_TRY(bool is_sync, is_instance(client, sync_class.get()));
  if (!is_sync) {
    return type_error(
        "Expected an instance of `django.test.Client`, `django.test.AsyncClient`, or their subclasses");
  }
  VT_PY_CHECK(
      wrap_client_methods(client, map_of(self), read_attribute<"wsgi_request">, django_response_recorder));
  return Ref::borrow(client);
}

PyResult<Ref> requests_track_session(PluginObject& self, const BoundArgs& args) {
  PyObject* session = args[0];
  VT_PY_TRY(Ref session_class, import_class("requests", "Session"));
  VT_PY_TRY(bool is_session, is_instance(session, session_class.get()));
  if (!is_session) return type_error("Expected a `requests.Session` instance");
  // The session's hooks live in `hooks`, and each call of a session hook records through
  // call_response_hook.
  VT_PY_CHECK(install_hook(session, kRequestsTable, response_hook_type(), self));
  return Ref::borrow(session);
}

// Arguments are request (0), two optional objects (1, 2) and elapsed (3). Elapsed is converted
// first, so a bad value fails before anything is recorded.
PyResult<Ref> flask_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_TRY(float elapsed, elapsed_argument(args, 3));
  VT_PY_CHECK(record_werkzeug_request(map_of(self), args[0], args.present(1), args.present(2), elapsed,
                                      ObjectSource::given));
  return Ref::borrow(Py_None);
}

PyResult<Ref> django_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_TRY(float elapsed, elapsed_argument(args, 3));
  VT_PY_CHECK(record_django_request(map_of(self), args[0], args.present(1), args.present(2), elapsed,
                                    ObjectSource::given));
  return Ref::borrow(Py_None);
}

// Unlike the test-client record methods, the httpx and requests ones take no elapsed argument.
PyResult<Ref> httpx_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_CHECK(
      record_httpx_request(map_of(self), args[0], args.present(1), args.present(2), ObjectSource::given));
  return Ref::borrow(Py_None);
}

PyResult<Ref> requests_record(PluginObject& self, const BoundArgs& args) {
  VT_PY_CHECK(
      record_requests_request(map_of(self), args[0], args.present(1), args.present(2), ObjectSource::given));
  return Ref::borrow(Py_None);
}

// Each call returns a new hook object, and every one of them records into the same map.
PyResult<Ref> httpx_response_hook(PluginObject& self) { return new_hook(sync_response_hook_type(), self); }

// A hook for AsyncClient must return something awaitable: httpx awaits every hook's result there.
PyResult<Ref> httpx_async_response_hook(PluginObject& self) {
  return new_hook(async_response_hook_type(), self);
}

PyResult<Ref> requests_response_hook(PluginObject& self) { return new_hook(response_hook_type(), self); }

// Each struct gives the binder the instance contents, the class's surface from the class tables,
// and the function that makes its type.
struct FlaskPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kFlaskPlugin;
  static PyTypeObject* type() { return flask_plugin_type(); }
};
struct HttpxPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kHttpxPlugin;
  static PyTypeObject* type() { return httpx_plugin_type(); }
};
struct DjangoPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kDjangoPlugin;
  static PyTypeObject* type() { return django_plugin_type(); }
};
struct RequestsPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kRequestsPlugin;
  static PyTypeObject* type() { return requests_plugin_type(); }
};

// The class actually called (a subclass is honoured) bound to `coverage`.
PyResult<Ref> construct_plugin(PyTypeObject* subtype, const BoundArgs& args) {
  VT_PY_TRY(Ref coverage, map_argument(args));
  return new_instance(subtype, MapReference{std::move(coverage), nullptr});
}

// The static_assert after each table makes the build fail unless binds_every_entry holds for the
// class's surface and its bindings.
constexpr Binding kFlaskBindings[] = {
    bind<FlaskPluginClass, "__new__", construct_plugin>(),
    bind<FlaskPluginClass, "track_client", flask_track_client>(),
    bind<FlaskPluginClass, "record", flask_record>(),
};
static_assert(binds_every_entry(FlaskPluginClass::surface, kFlaskBindings));

constexpr Binding kHttpxBindings[] = {
    bind<HttpxPluginClass, "__new__", construct_plugin>(),
    bind<HttpxPluginClass, "track_client", httpx_track_client>(),
    bind<HttpxPluginClass, "record", httpx_record>(),
    bind<HttpxPluginClass, "response_hook", httpx_response_hook>(),
    bind<HttpxPluginClass, "async_response_hook", httpx_async_response_hook>(),
};
static_assert(binds_every_entry(HttpxPluginClass::surface, kHttpxBindings));

constexpr Binding kDjangoBindings[] = {
    bind<DjangoPluginClass, "__new__", construct_plugin>(),
    bind<DjangoPluginClass, "track_client", django_track_client>(),
    bind<DjangoPluginClass, "record", django_record>(),
};
static_assert(binds_every_entry(DjangoPluginClass::surface, kDjangoBindings));

constexpr Binding kRequestsBindings[] = {
    bind<RequestsPluginClass, "__new__", construct_plugin>(),
    bind<RequestsPluginClass, "track_session", requests_track_session>(),
    bind<RequestsPluginClass, "record", requests_record>(),
    bind<RequestsPluginClass, "response_hook", requests_response_hook>(),
};
static_assert(binds_every_entry(RequestsPluginClass::surface, kRequestsBindings));

// The class is built by lazy_type on the first call and kept in the function's own cell. Plugins
// use the default dealloc, not the hooks' token-forgetting one.
PyTypeObject* flask_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_reference_type<FlaskPluginClass>(cell, kFlaskBindings);
}

PyTypeObject* httpx_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_reference_type<HttpxPluginClass>(cell, kHttpxBindings);
}

PyTypeObject* django_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_reference_type<DjangoPluginClass>(cell, kDjangoBindings);
}

PyTypeObject* requests_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_reference_type<RequestsPluginClass>(cell, kRequestsBindings);
}

// The SharedBorrow is held only inside the block: the property fails with its error if the borrow
// cannot be taken. The plugin then keeps only the map object, not its model.
PyResult<Ref> property(CoverageMapObject& self, PyTypeObject* type) {
  Ref coverage;
  {
    VT_PY_TRY(SharedBorrow borrow, SharedBorrow::acquire(self.borrow));
    coverage = Ref::borrow(as_object(self));
  }
  return new_instance(type, MapReference{std::move(coverage), nullptr});
}

}  // namespace

// Each access makes a new plugin instance, so two reads of the same property return different
// objects bound to the same map.
PyResult<Ref> flask_property(CoverageMapObject& self) { return property(self, flask_plugin_type()); }
PyResult<Ref> httpx_property(CoverageMapObject& self) { return property(self, httpx_plugin_type()); }
PyResult<Ref> django_property(CoverageMapObject& self) { return property(self, django_plugin_type()); }
PyResult<Ref> requests_property(CoverageMapObject& self) { return property(self, requests_plugin_type()); }

}  // namespace vt::python
