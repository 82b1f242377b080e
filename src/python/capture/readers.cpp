#include "python/capture/readers.h"

#include <datetime.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "python/binding/convert.h"
#include "util/clock.h"
#include "util/utf8.h"

namespace vt::python {

namespace {

constexpr const char* kOutOfRange = "out of range integral type conversion attempted";

// An integer (or an object with __index__) within [low, high].
PyResult<long long> bounded_integer(PyObject* value, long long low, long long high) {
  VT_PY_TRY(IndexValue index, index_value(value));
  if (index.overflow != 0 || index.value < low || index.value > high) return overflow_error(kOutOfRange);
  return index.value;
}

// The interpreter's float conversion, narrowed.
PyResult<float> seconds_from(PyObject* value) {
  if (PyFloat_CheckExact(value)) return static_cast<float>(PyFloat_AS_DOUBLE(value));
  double seconds = PyFloat_AsDouble(value);
  if (seconds == -1.0 && PyErr_Occurred()) return PyError::fetch();
  return static_cast<float>(seconds);
}

// datetime.timedelta, from the datetime module's C interface: looked up the first time an
// elapsed time of a type by that name comes (the module is loaded then), null until then and
// when the lookup fails.
PyResult<PyTypeObject*> timedelta_type(PyObject* value) {
  static std::atomic<PyTypeObject*> known{nullptr};
  static std::atomic<bool> looked_up{false};
  if (PyTypeObject* type = known.load(std::memory_order_acquire)) return type;
  if (looked_up.load(std::memory_order_acquire) ||
      std::strcmp(Py_TYPE(value)->tp_name, "datetime.timedelta") != 0) {
    return static_cast<PyTypeObject*>(nullptr);
  }
  // Threads racing here find the same type. An import cut short by an interrupt is tried again.
  auto* api = static_cast<PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
  if (api == nullptr) VT_PY_CHECK(pass_over_raised());
  PyTypeObject* type = api != nullptr ? api->DeltaType : nullptr;
  known.store(type, std::memory_order_release);
  looked_up.store(true, std::memory_order_release);
  return type;
}

// The seconds of an exact timedelta, as its total_seconds() gives them (its microseconds divided
// by a million, correctly rounded), narrowed; nullopt for anything else, and for a span too long
// for its microseconds to be held exactly by a double, which are left to total_seconds().
PyResult<std::optional<float>> timedelta_seconds(PyObject* value) {
  VT_PY_TRY(PyTypeObject * type, timedelta_type(value));
  if (type == nullptr || Py_TYPE(value) != type) return std::optional<float>();
  const long long days = PyDateTime_DELTA_GET_DAYS(value);
  if (std::llabs(days) > 100'000) return std::optional<float>();  // 2^53 microseconds are about 104,000 days
  const long long microseconds = (days * 86'400 + PyDateTime_DELTA_GET_SECONDS(value)) * 1'000'000 +
                                 PyDateTime_DELTA_GET_MICROSECONDS(value);
  return std::optional<float>(static_cast<float>(static_cast<double>(microseconds) / 1e6));
}

PyResult<float> elapsed_total_seconds(PyObject* elapsed) {
  VT_PY_TRY(std::optional<float> exact, timedelta_seconds(elapsed));
  if (exact) return *exact;
  VT_PY_TRY(Ref seconds, call_method<"total_seconds">(elapsed));
  return seconds_from(seconds.get());
}

PyResult<float> total_seconds_of_elapsed(PyObject* response) {
  VT_PY_TRY(Ref elapsed, read_attribute<"elapsed">(response));
  return elapsed_total_seconds(elapsed.get());
}

// httpx raises RuntimeError for the elapsed time of a response it has not closed itself.
PyResult<float> httpx_total_seconds(PyObject* response) {
  return or_if_ordinary(total_seconds_of_elapsed(response), 0.0f);
}

// `content` of an httpx or requests object: None, or exactly bytes.
PyResult<Body> exact_bytes_content(PyObject* owner) {
  VT_PY_TRY(Ref content, read_attribute<"content">(owner));
  if (content.get() == Py_None) return Body();
  if (!PyBytes_CheckExact(content.get())) return downcast_error(content.get(), "bytes");
  return Body(std::string(PyBytes_AS_STRING(content.get()),
                          static_cast<std::size_t>(PyBytes_GET_SIZE(content.get()))));
}

PyResult<bool> is_closed(PyObject* response) {
  VT_PY_TRY(Ref closed, read_attribute<"is_closed">(response));
  return flag_argument(closed.get());
}

Body non_empty(std::string bytes) {
  if (bytes.empty()) return Body();
  return Body(std::move(bytes));
}

// A header name or value of observed traffic as text: a str (subclasses too), or bytes read as
// UTF-8 with U+FFFD for what is not; nullopt for anything else.
std::optional<std::string_view> observed_header_text(PyObject* value, std::string& storage) {
  if (PyUnicode_Check(value)) return str_text_or_lossy(value, storage);
  if (PyBytes_Check(value)) {
    const std::string_view bytes(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
    if (util::is_valid_utf8(bytes)) return bytes;
    storage = util::utf8_replace_invalid(bytes);
    return std::string_view(storage);
  }
  return std::nullopt;
}

// What became of one pair.
enum class Inserted : std::uint8_t { added, replaced, skipped, left_out };

// One (name, value) pair of a header dict; both exactly str (given objects). Both are copied
// once, from the objects straight into the map's entry. A name `kept` does not keep is left out.
PyResult<Inserted> insert_dict_pair(http::HeaderMap& map, PyObject* name, PyObject* value,
                                    ObjectSource source, const http::HeaderNameSet* kept) {
  std::string name_storage;
  std::string value_storage;
  if (source == ObjectSource::observed) {
    std::optional<std::string_view> name_text = observed_header_text(name, name_storage);
    if (!name_text) return Inserted::skipped;
    if (kept != nullptr && !keeps_header(*kept, name, *name_text)) return Inserted::left_out;
    std::optional<std::string_view> value_text = observed_header_text(value, value_storage);
    if (!value_text) return Inserted::skipped;
    return map.put(*name_text, *value_text) ? Inserted::replaced : Inserted::added;
  }
  if (!PyUnicode_CheckExact(name)) return downcast_error(name, "str");
  if (!PyUnicode_CheckExact(value)) return downcast_error(value, "str");
  std::string_view name_text = str_text_or_lossy(name, name_storage);
  if (kept != nullptr && !keeps_header(*kept, name, name_text)) return Inserted::left_out;
  return map.put(name_text, str_text_or_lossy(value, value_storage)) ? Inserted::replaced : Inserted::added;
}

// Whether observed traffic leaves the pair of `name` out before anything else of it is read, told
// at once for a name of plain ASCII str (nearly every one): the pair insert_dict_pair would leave
// out first thing. Any other name is left to insert_dict_pair.
bool left_out_at_once(PyObject* name, ObjectSource source, const http::HeaderNameSet* kept) {
  if (source != ObjectSource::observed || kept == nullptr) return false;
  std::optional<std::string_view> text = ascii_str_text(name);
  return text && !kept->keeps_ascii(*text);
}

// The result of `headers.items()`; a `headers` without `items` is no mapping.
PyResult<Ref> call_items(PyObject* headers) {
  PyObject* name = attribute_name<"items">();
  Ref made;
  if (name == nullptr) {
    made = Ref::steal(PyUnicode_FromString("items"));
    if (!made) return PyError::fetch();
    name = made.get();
  }
  // Called as a method, as `headers.items()` is written: no bound method is made for it.
  Ref items = Ref::steal(PyObject_CallMethodNoArgs(headers, name));
  if (items) return items;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return PyError::fetch();
  // No `items` at all, or an AttributeError raised by the call: looked up once more to tell.
  PyError failure = PyError::fetch();
  PyObject* found = nullptr;
  int present = compat_get_optional_attr(headers, name, &found);
  if (present < 0) return PyError::fetch();
  Py_XDECREF(found);
  if (present == 0) return type_error("Expected a dictionary for `headers` attribute");
  return failure;
}

// Room for every pair, unless most are to be left out.
void reserve_for(http::HeaderMap& map, Py_ssize_t count, const http::HeaderNameSet* kept) {
  if (kept == nullptr && count > 0) map.reserve(static_cast<std::size_t>(count));
}

// Hands `take` every (name, value) of a dict in its order, one entry at a time under the dict's
// own lock; the references taken keep the pair alive while it is converted, whatever other
// threads do to the dict meanwhile. `take` returns false to stop.
template <typename Take>
PyResult<void> each_dict_entry(PyObject* dict, Take&& take) {
  Py_ssize_t position = 0;
  while (true) {
    Ref name;
    Ref value;
    Py_BEGIN_CRITICAL_SECTION(dict);
    PyObject* borrowed_name = nullptr;
    PyObject* borrowed_value = nullptr;
    if (PyDict_Next(dict, &position, &borrowed_name, &borrowed_value)) {
      name = Ref::borrow(borrowed_name);
      value = Ref::borrow(borrowed_value);
    }
    Py_END_CRITICAL_SECTION();
    if (!name) return {};
    VT_PY_TRY(bool more, take(name.get(), value.get()));
    if (!more) return {};
  }
}

PyResult<http::HeaderMap> header_map_of_dict(PyObject* dict, ObjectSource source,
                                             const http::HeaderNameSet* kept) {
  http::HeaderMap map;
  reserve_for(map, PyDict_Size(dict), kept);
  VT_PY_CHECK(each_dict_entry(dict, [&](PyObject* name, PyObject* value) -> PyResult<bool> {
    if (!left_out_at_once(name, source, kept)) VT_PY_CHECK(insert_dict_pair(map, name, value, source, kept));
    return true;
  }));
  return map;
}

// The dict a dict's own items view shows (borrowed: the view holds it), or nullptr where its
// place in the view is not known. A view is the object's header followed by its dict, the
// interpreter's own layout: public up to 3.12, internal since and unchanged.
PyObject* dict_of_items_view(PyObject* items) {
#if PY_VERSION_HEX < 0x030D0000
  return reinterpret_cast<PyObject*>(reinterpret_cast<_PyDictViewObject*>(items)->dv_dict);
#elif PY_VERSION_HEX < 0x030F0000
  struct DictView {
    PyObject_HEAD PyObject* dict;
  };
  return reinterpret_cast<DictView*>(items)->dict;
#else
  static_cast<void>(items);
  return nullptr;
#endif
}

// The pairs of a dict's own items view (httpx's `items()` hands one out), read without first
// merging them into a new dict: their names are distinct already, so the merge would give the
// same pairs in the same order. That holds for names of exactly str, whose equality nothing can
// redefine; at the first other name nothing is given (nullopt) and the caller merges after all.
// The view's dict is read entry by entry as the view's iterator would give them, without the
// iterator and its pairs.
PyResult<std::optional<http::HeaderMap>> header_map_of_dict_items(PyObject* items, ObjectSource source,
                                                                  const http::HeaderNameSet* kept) {
  http::HeaderMap map;
  if (PyObject* dict = dict_of_items_view(items)) {
    reserve_for(map, PyDict_Size(dict), kept);
    bool distinct = true;
    VT_PY_CHECK(each_dict_entry(dict, [&](PyObject* name, PyObject* value) -> PyResult<bool> {
      distinct = PyUnicode_CheckExact(name);
      if (distinct && !left_out_at_once(name, source, kept)) {
        VT_PY_CHECK(insert_dict_pair(map, name, value, source, kept));
      }
      return distinct;
    }));
    if (!distinct) return std::optional<http::HeaderMap>();
    return std::optional<http::HeaderMap>(std::move(map));
  }
  VT_PY_TRY(Ref iterator, owned(PyObject_GetIter(items)));
  Py_ssize_t count = PyObject_Size(items);  // a view's size is its dict's, read without running code
  if (count < 0) return PyError::fetch();
  reserve_for(map, count, kept);
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    // The view's iterator yields exact pairs; anything else is left to the merge to judge.
    if (!PyTuple_CheckExact(item.get()) || PyTuple_GET_SIZE(item.get()) != 2)
      return std::optional<http::HeaderMap>();
    PyObject* name = PyTuple_GET_ITEM(item.get(), 0);
    if (!PyUnicode_CheckExact(name)) return std::optional<http::HeaderMap>();
    VT_PY_CHECK(insert_dict_pair(map, name, PyTuple_GET_ITEM(item.get(), 1), source, kept));
  }
  if (PyErr_Occurred()) return PyError::fetch();
  return std::optional<http::HeaderMap>(std::move(map));
}

// The map of a list of pairs (exact 2-tuples with exact str names and values the map takes)
// whose names are all distinct once folded; nullopt at the first item that is not so, for the
// caller to merge. A pair left out for its name is no such item: every pair of a name folding
// alike is left out with it, whatever the merge would make of them.
std::optional<http::HeaderMap> header_map_of_distinct_pairs(PyObject* list, ObjectSource source,
                                                            const http::HeaderNameSet* kept) {
  http::HeaderMap map;
  const Py_ssize_t count = PyList_GET_SIZE(list);
  reserve_for(map, count, kept);
  for (Py_ssize_t i = 0; i < count; ++i) {
    // The list is this reader's own: nothing else holds it, so its items stay in place.
    PyObject* item = PyList_GET_ITEM(list, i);
    if (!PyTuple_CheckExact(item) || PyTuple_GET_SIZE(item) != 2) return std::nullopt;
    PyObject* name = PyTuple_GET_ITEM(item, 0);
    if (!PyUnicode_CheckExact(name)) return std::nullopt;
    if (left_out_at_once(name, source, kept)) continue;
    // A pair that fails (its value is no str), was skipped (observed traffic) or replaced an
    // earlier value: the merge decides, since a later pair of the same name may replace it.
    PyResult<Inserted> inserted = insert_dict_pair(map, name, PyTuple_GET_ITEM(item, 1), source, kept);
    if (!inserted) return std::nullopt;
    if (inserted.value() != Inserted::added && inserted.value() != Inserted::left_out) return std::nullopt;
  }
  return map;
}

}  // namespace

bool keeps_header(const http::HeaderNameSet& kept, PyObject* name, std::string_view text) {
  // A str knows whether it is pure ASCII, and its text is then exactly its characters.
  if (PyUnicode_Check(name) && PyUnicode_IS_ASCII(name)) return kept.keeps_ascii(text);
  return kept.keeps(text);
}

PyResult<Ref> read_attribute(PyObject* object, const char* name) {
  return owned(PyObject_GetAttrString(object, name));
}

PyObject* intern_attribute_name(const char* text, std::atomic<PyObject*>& cache) {
  PyObject* name = PyUnicode_InternFromString(text);
  if (name == nullptr) {
    PyErr_Clear();
    return nullptr;
  }
  // Threads racing here intern the same str; the first one stored is kept, the others' extra
  // references dropped.
  PyObject* stored = nullptr;
  if (!cache.compare_exchange_strong(stored, name, std::memory_order_acq_rel)) {
    Py_DECREF(name);
    return stored;
  }
  return name;
}

PyResult<Ref> call_method(PyObject* object, const char* name) {
  VT_PY_TRY(Ref method, read_attribute(object, name));
  return owned(PyObject_CallNoArgs(method.get()));
}

std::string_view str_text_or_lossy(PyObject* text, std::string& storage) {
  if (std::optional<std::string_view> ascii = ascii_str_text(text)) return *ascii;
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(text, &size)) return {data, static_cast<std::size_t>(size)};
  PyErr_Clear();
  storage = lossy_utf8(text);
  return storage;
}

PyResult<std::string_view> str_text(PyObject* value) {
  if (!PyUnicode_Check(value)) return downcast_error(value, "str");
  return utf8_view(value);
}

PyResult<http::Method> read_method(PyObject* request) {
  VT_PY_TRY(Ref method, read_attribute<"method">(request));
  VT_PY_TRY(std::string_view text, str_text(method.get()));
  http::Method code = http::parse_method_name(text);
  if (code == http::Method::none) {
    return value_error(http::format_invalid_method_error(http::InvalidMethodError{std::string(text)}));
  }
  return code;
}

PyResult<url::Url> parse_request_url(std::string_view url_text) {
  Result<url::Url> url = url::parse_url(url_text);
  if (!url) return value_error("Invalid URL: " + url.message());
  return std::move(url).value();
}

PyResult<http::Request> build_request(http::Method method, std::string_view url_text, http::HeaderMap headers,
                                      Body body) {
  VT_PY_TRY(url::Url url, parse_request_url(url_text));
  return http::Request{std::move(url), std::move(body), std::move(headers), method};
}

PyResult<Ref> get_status_code(PyObject* response) { return read_attribute<"status_code">(response); }

PyResult<std::uint16_t> read_status(PyObject* response) {
  VT_PY_TRY(Ref status_code, get_status_code(response));
  VT_PY_TRY(long long status,
            bounded_integer(status_code.get(), 0, std::numeric_limits<std::uint16_t>::max()));
  return static_cast<std::uint16_t>(status);
}

PyResult<http::HeaderMap> read_header_map(PyObject* owner, ObjectSource source,
                                          const http::HeaderNameSet* kept) {
  VT_PY_TRY(Ref headers, read_attribute<"headers">(owner));
  if (PyDict_CheckExact(headers.get())) return header_map_of_dict(headers.get(), source, kept);
  VT_PY_TRY(Ref items, call_items(headers.get()));
  if (Py_IS_TYPE(items.get(), &PyDictItems_Type)) {
    VT_PY_TRY(std::optional<http::HeaderMap> map, header_map_of_dict_items(items.get(), source, kept));
    if (map) return std::move(*map);
  }
  // Merged as dict(items) would: a later pair with an equal name replaces the earlier value.
  // The pairs are listed first; when they are pairs of exact str names of which no two fold
  // alike (the names of a mapping's items, as requests' headers give), the merge would give the
  // same pairs in the same order, and the map is built from the list itself.
  VT_PY_TRY(Ref pairs, owned(PySequence_List(items.get())));
  if (std::optional<http::HeaderMap> map = header_map_of_distinct_pairs(pairs.get(), source, kept)) {
    return std::move(*map);
  }
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  VT_PY_CHECK(status(PyDict_MergeFromSeq2(dict.get(), pairs.get(), 1)));
  return header_map_of_dict(dict.get(), source, kept);
}

PyResult<Body> extract_body_bytes(PyObject* value) {
  if (value == Py_None) return Body();
  if (PyBytes_Check(value)) {
    return Body(std::string(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value))));
  }
  if (PyUnicode_Check(value)) {
    // Lone surrogates fail here exactly as they would through str() below.
    VT_PY_TRY(std::string_view text, utf8_view(value));
    return Body(std::string(text));
  }
  if (is_flag(value)) {
    VT_PY_TRY(bool flag, flag_argument(value));
    return Body(std::string(flag ? "true" : "false"));
  }
  VT_PY_TRY(Ref text, owned(PyObject_Str(value)));
  VT_PY_TRY(std::string_view view, utf8_view(text.get()));
  return Body(std::string(view));
}

PyResult<Body> read_body_attribute(PyObject* owner) {
  VT_PY_TRY(Ref body, read_attribute<"body">(owner));
  return extract_body_bytes(body.get());
}

PyResult<double> extract_timestamp(PyObject* value) {
  if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value);
  if (PyLong_CheckExact(value)) {
    double seconds = PyLong_AsDouble(value);
    if (seconds == -1.0 && PyErr_Occurred()) return PyError::fetch();
    return seconds;
  }
  return downcast_error(value, "int");
}

PyResult<double> timestamp_or_now(PyObject* value) {
  if (value == nullptr) return util::now_unix_seconds();
  return extract_timestamp(value);
}

PyResult<float> read_elapsed_seconds(PyObject* response) {
  VT_PY_TRY(Ref elapsed, read_attribute<"elapsed">(response));
  return seconds_from(elapsed.get());
}

PyResult<std::string> byte_string(PyObject* value) {
  if (PyBytes_Check(value)) {
    return std::string(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
  }
  if (PyByteArray_Check(value)) {
    std::string copy;
    Py_BEGIN_CRITICAL_SECTION(value);
    copy.assign(PyByteArray_AS_STRING(value), static_cast<std::size_t>(PyByteArray_GET_SIZE(value)));
    Py_END_CRITICAL_SECTION();
    return copy;
  }
  if (PyUnicode_Check(value)) return type_error("a str cannot be taken as a byte string");
  if (!PySequence_Check(value)) return downcast_error(value, "Sequence");
  VT_PY_TRY(Ref iterator, owned(PyObject_GetIter(value)));
  std::string bytes;
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    VT_PY_TRY(long long byte, bounded_integer(item.get(), 0, 255));
    bytes.push_back(static_cast<char>(byte));
  }
  if (PyErr_Occurred()) return PyError::fetch();
  return bytes;
}

PyResult<Body> read_werkzeug_response_body(PyObject* response, ObjectSource source, HeldFailure& held) {
  PyResult<Ref> data = call_method<"get_data">(response);
  if (!data) {
    PyError failure = std::move(data).error();
    if (!failure.is_ordinary()) return failure;
    // A response that cannot give its data is recorded without a body. The test client hands
    // back an unread response: a view's body that fails part-way fails the caller's own read.
    if (source == ObjectSource::observed) held = std::move(failure);
    return Body();
  }
  VT_PY_TRY(std::string bytes, byte_string(data.value().get()));
  return non_empty(std::move(bytes));
}

PyResult<Body> read_django_response_body(PyObject* response, ObjectSource source) {
  // A streaming response (a FileResponse too) has no `content` at all.
  auto read = [response]() -> PyResult<Body> {
    VT_PY_TRY(Ref content, read_attribute<"content">(response));
    VT_PY_TRY(std::string bytes, byte_string(content.get()));
    return non_empty(std::move(bytes));
  };
  return or_absent(read(), source, Body());
}

PyResult<float> read_httpx_elapsed(PyObject* response, ObjectSource source, HeldFailure& held) {
  // httpx knows the elapsed time only once the body has been read; read() is what the client
  // itself calls next, so its failure is the caller's.
  PyResult<Ref> read = or_held(call_method<"read">(response), source, Ref(), held);
  if (!read) return std::move(read).error();
  return httpx_total_seconds(response);
}

PyResult<Body> read_httpx_response_body(PyObject* response, ObjectSource source, HeldFailure& held) {
  // read_httpx_elapsed has read the response: a read() that failed there is held (and a second
  // one would meet another error), and one that succeeded has left the content in place.
  if (held) return Body();
  return or_held(exact_bytes_content(response), source, Body(), held);
}

PyResult<float> read_async_httpx_elapsed(PyObject* response) {
  VT_PY_TRY(bool closed, is_closed(response));
  if (!closed) return 0.0f;
  return httpx_total_seconds(response);
}

PyResult<Body> read_async_httpx_response_body(PyObject* response, ObjectSource source) {
  VT_PY_TRY(bool closed, is_closed(response));
  if (!closed) return Body();
  return or_absent(exact_bytes_content(response), source, Body());
}

PyResult<float> read_requests_elapsed(PyObject* response) { return total_seconds_of_elapsed(response); }

PyResult<Body> read_requests_response_body(PyObject* response, ObjectSource source, HeldFailure& held) {
  // `content` reads and decodes the body as the session itself does next for a call that does
  // not stream: its failure (a body that does not decode, a connection broken part-way) is the
  // caller's.
  return or_held(exact_bytes_content(response), source, Body(), held);
}

}  // namespace vt::python
