// Conversions between Qt/JSON values and Python objects.

#include "python/python_internal.h"

#include <cmath>

namespace orvane::python::internal {

namespace {

// Containers nested deeper than the program's value limit are treated as having no JSON form
// (this also ends self-containing lists and dicts).
constexpr int MAX_DEPTH = MAX_VALUE_DEPTH;

// Text naming only the object's type, e.g. "<dict object>", used when str() or repr() itself
// raised.
QString type_placeholder(py::handle value) {
    return QStringLiteral("<%1 object>").arg(QString::fromUtf8(Py_TYPE(value.ptr())->tp_name));
}

// render is PyObject_Str or PyObject_Repr; a raising __str__ or __repr__ is cleared and replaced
// by the type placeholder, so no Python error is left pending.
QString object_text(py::handle value, PyObject* (*render)(PyObject*)) {
    PyObject* text = render(value.ptr());
    if (text == nullptr) {
        PyErr_Clear();
        return type_placeholder(value);
    }
    const QString result = to_qstring(text);
    Py_DECREF(text);
    return result;
}

// JSON object keys must be text; str, bool, None, int and float keys get the text json.dumps gives
// them, and any other key type yields nullopt.
std::optional<std::string> json_key(py::handle key) {
    PyObject* k = key.ptr();
    if (PyUnicode_Check(k))
        return to_utf8(key);
    // Tested before PyLong_Check, because bool is a subclass of int and True would otherwise
    // become "1".
    if (k == Py_True)
        return std::string("true");
    if (k == Py_False)
        return std::string("false");
    if (k == Py_None)
        return std::string("null");
    if (PyLong_Check(k) || PyFloat_Check(k)) {
        if (PyFloat_Check(k)) {
            const double d = PyFloat_AS_DOUBLE(k);
            if (std::isnan(d))
                return std::string("NaN");
            if (std::isinf(d))
                return std::string(d > 0 ? "Infinity" : "-Infinity");
        }
        // The base types' repr slots are called directly, so a subclass of int or float with its
        // own __repr__ still gives plain digits, e.g. 7 -> "7", 1.5 -> "1.5".
        PyObject* text = PyLong_Check(k) ? PyLong_Type.tp_repr(k) : PyFloat_Type.tp_repr(k);
        if (text == nullptr) {
            PyErr_Clear();
            return std::nullopt;
        }
        std::string result = to_utf8(text);
        Py_DECREF(text);
        return result;
    }
    return std::nullopt;
}

// Signed 64-bit when the value fits, unsigned 64-bit up to 2^64-1, otherwise an exact big-integer
// form built from its decimal text; nullopt only when Python fails to give the number or its text.
std::optional<Json> integer_json(PyObject* value) {
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0) {
        // -1 is also the error return, so only PyErr_Occurred tells a real -1 from a failure.
        if (number == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        return Json(static_cast<std::int64_t>(number));
    }
    // Positive overflow can still fit unsigned, e.g. 2^63; negative overflow goes straight to the
    // decimal path.
    if (overflow > 0) {
        const unsigned long long big = PyLong_AsUnsignedLongLong(value);
        if (!PyErr_Occurred())
            return Json(static_cast<std::uint64_t>(big));
        PyErr_Clear();
    }
    // Beyond 64 bits: kept exactly, through its decimal text.
    PyObject* text = PyLong_Type.tp_str(value);
    if (text == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    const std::string decimal = to_utf8(text);
    Py_DECREF(text);
    return integer_from_decimal(decimal);
}

// lenient decides what a value with no JSON form becomes: its str() text when true, a failure of
// the whole conversion when false. In lenient mode every path returns a value. depth counts
// container levels from the top value.
std::optional<Json> convert(py::handle handle, bool lenient, int depth) {
    PyObject* value = handle.ptr();
    auto leaf_fallback = [&]() -> std::optional<Json> {
        if (!lenient)
            return std::nullopt;
        return Json(safe_str(handle).toStdString());
    };
    // Scalars are handled before the depth check, so a scalar at the limit still converts exactly.
    if (value == Py_None)
        return Json(nullptr);
    if (PyBool_Check(value))
        return Json(value == Py_True);
    if (PyLong_Check(value)) {
        std::optional<Json> number = integer_json(value);
        return number ? number : leaf_fallback();
    }
    if (PyFloat_Check(value))
        return Json(PyFloat_AS_DOUBLE(value));
    if (PyUnicode_Check(value))
        return Json(to_utf8(handle));
    // At the depth limit a container is not walked: lenient mode stores its str() text, strict
    // mode fails; this also ends a list that contains itself.
    if (depth >= MAX_DEPTH)
        return leaf_fallback();

    // Tuples and sets also become JSON arrays; a set's order is its iteration order.
    if (PyList_Check(value) || PyTuple_Check(value) || PyAnySet_Check(value)) {
        Json list = Json::array();
        PyObject* iterator = PyObject_GetIter(value);
        if (iterator == nullptr) {
            PyErr_Clear();
            return leaf_fallback();
        }
        PyObject* item = nullptr;
        while ((item = PyIter_Next(iterator)) != nullptr) {
            std::optional<Json> element = convert(py::handle(item), lenient, depth + 1);
            Py_DECREF(item);
            // Only strict mode reaches this: one unconvertible element fails the whole value.
            if (!element) {
                Py_DECREF(iterator);
                return std::nullopt;
            }
            list.push_back(std::move(*element));
        }
        Py_DECREF(iterator);
        // PyIter_Next returns null both at the end and on error; a pending error means iteration
        // broke off, and the partial list is dropped for the fallback.
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return leaf_fallback();
        }
        return list;
    }
    if (PyDict_Check(value)) {
        Json map = Json::object();
        PyObject* key = nullptr;
        PyObject* item = nullptr;
        Py_ssize_t position = 0;
        // The dict is copied first: str() of an element could change the original.
        py::dict copy = py::reinterpret_steal<py::dict>(PyDict_Copy(value));
        if (!copy) {
            PyErr_Clear();
            return leaf_fallback();
        }
        while (PyDict_Next(copy.ptr(), &position, &key, &item)) {
            std::optional<std::string> name = json_key(py::handle(key));
            // One key with no text form, e.g. a tuple, makes the whole dict fall back, not just
            // that entry.
            if (!name)
                return leaf_fallback();
            std::optional<Json> element = convert(py::handle(item), lenient, depth + 1);
            if (!element)
                return std::nullopt;
            // Different keys can give the same text, e.g. 1 and "1"; the later entry then
            // overwrites the earlier one.
            map[*name] = std::move(*element);
        }
        return map;
    }
    return leaf_fallback();
}

} // namespace

// Decodes the UTF-16 code units directly; "surrogatepass" keeps lone surrogates a QString may hold
// instead of failing. The length is in bytes, e.g. 3 QChars -> 6.
py::object to_py_str(const QString& text) {
    int byte_order = -1; // QString holds UTF-16 in host order; x86 and ARM Linux are little-endian
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        byte_order = 1;
    PyObject* result = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.utf16()),
                                             static_cast<Py_ssize_t>(text.size()) * 2,
                                             "surrogatepass", &byte_order);
    // Thrown with the Python error still set, for callers that catch error_already_set.
    if (result == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// Null or non-string handles give an empty QString. The UTF-8 fast path fails on lone surrogates;
// the UTF-16 path with "surrogatepass" then carries them over unchanged.
QString to_qstring(py::handle text) {
    if (!text || !PyUnicode_Check(text.ptr()))
        return QString();
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (utf8 != nullptr)
        return QString::fromUtf8(utf8, static_cast<qsizetype>(size));
    PyErr_Clear();
    const char* encoding = Q_BYTE_ORDER == Q_BIG_ENDIAN ? "utf-16-be" : "utf-16-le";
    PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), encoding, "surrogatepass");
    if (bytes == nullptr) {
        PyErr_Clear();
        return QString();
    }
    // The byte count is halved to code units, e.g. 8 bytes -> 4 QChars.
    const QString result(reinterpret_cast<const QChar*>(PyBytes_AS_STRING(bytes)),
                         static_cast<qsizetype>(PyBytes_GET_SIZE(bytes) / 2));
    Py_DECREF(bytes);
    return result;
}

// Lone surrogates have no UTF-8 form, so on the slow path they become backslash escapes rather
// than being dropped.
std::string to_utf8(py::handle text) {
    if (!text || !PyUnicode_Check(text.ptr()))
        return std::string();
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (utf8 != nullptr)
        return std::string(utf8, static_cast<size_t>(size));
    PyErr_Clear();
    PyObject* bytes = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "backslashreplace");
    if (bytes == nullptr) {
        PyErr_Clear();
        return std::string();
    }
    std::string result(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
    Py_DECREF(bytes);
    return result;
}

// Each JSON type maps to one Python type; throws error_already_set when Python refuses a value.
py::object to_python(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return py::none();
    case Json::value_t::boolean:
        return py::bool_(value.get<bool>());
    case Json::value_t::number_integer:
        return py::reinterpret_steal<py::object>(PyLong_FromLongLong(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        return py::reinterpret_steal<py::object>(
            PyLong_FromUnsignedLongLong(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return py::float_(value.get<double>());
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        // "surrogateescape" turns bytes that are not valid UTF-8 into lone surrogates instead of
        // raising.
        PyObject* result = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                                "surrogateescape");
        if (result == nullptr)
            throw py::error_already_set();
        return py::reinterpret_steal<py::object>(result);
    }
    case Json::value_t::binary: {
        // Binary values also carry integers beyond 64 bits; those return to exact Python ints
        // through their decimal text, the rest become bytes.
        if (is_big_integer(value)) {
            PyObject* number = PyLong_FromString(integer_decimal(value)->c_str(), nullptr, 10);
            if (number == nullptr)
                throw py::error_already_set();
            return py::reinterpret_steal<py::object>(number);
        }
        const auto& bytes = value.get_binary();
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    case Json::value_t::array: {
        py::list list;
        for (const Json& element : value)
            list.append(to_python(element));
        return std::move(list);
    }
    case Json::value_t::object: {
        py::dict map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map[to_python(Json(it.key()))] = to_python(it.value());
        return std::move(map);
    }
    }
    return py::none();
}

std::optional<Json> strict_json(py::handle value) {
    return convert(value, false, 0);
}

Json lenient_json(py::handle value) {
    std::optional<Json> result = convert(value, true, 0);
    // Lenient conversion always yields a value, so the str() text here is only a guard.
    return result ? std::move(*result) : Json(safe_str(value).toStdString());
}

QString safe_str(py::handle value) {
    return object_text(value, PyObject_Str);
}

QString safe_repr(py::handle value) {
    return object_text(value, PyObject_Repr);
}

// Takes and clears the current Python error. kind is the type name's last dotted part, e.g.
// "json.decoder.JSONDecodeError" -> "JSONDecodeError"; with no error set it is "Exception" with an
// empty message.
void fetch_failure(QString& kind, QString& message) {
    PyObject* type = nullptr;
    PyObject* error = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &error, &trace);
    // Normalising turns a lazily stored value into an exception instance, so str() gives its
    // message.
    PyErr_NormalizeException(&type, &error, &trace);
    kind = type != nullptr ? QString::fromUtf8(reinterpret_cast<PyTypeObject*>(type)->tp_name)
                                 .section(QLatin1Char('.'), -1)
                           : QStringLiteral("Exception");
    message = error != nullptr ? safe_str(py::handle(error)) : QString();
    Py_XDECREF(type);
    Py_XDECREF(error);
    Py_XDECREF(trace);
}

QString failure_text(py::error_already_set& failure) {
    QString kind;
    QString message;
    failure.restore();
    fetch_failure(kind, message);
    // An exception with an empty message is reported by its kind alone.
    return message.isEmpty() ? kind : message;
}

} // namespace orvane::python::internal
