#include "sigma_argument.h"

#include <limits>
#include <string>

namespace py = pybind11;

namespace gaussblur {

namespace {

std::string type_name(const py::handle& value)
{
    return py::str(py::type::handle_of(value).attr("__name__"));
}

[[noreturn]] void raise_not_a_real_number(const py::handle& value)
{
    throw py::type_error("sigma must be a real number (an int, a float or a numpy number), not " +
                         type_name(value));
}

// numpy's complex scalars convert to float with a warning, keeping the real
// part: a complex sigma is a mistake to report, not to round.
bool is_complex(const py::handle& value)
{
    if (PyComplex_Check(value.ptr()) != 0) {
        return true;
    }
    const auto numpy = py::module_::import("numpy");
    return py::isinstance(value, numpy.attr("complexfloating"));
}

// The sign of a number too large for a double. An int (or anything with
// __index__) is compared as the int it stands for; anything else, such as a
// Fraction, as itself.
bool is_negative(const py::handle& value)
{
    py::object number = py::reinterpret_borrow<py::object>(value);
    if (PyIndex_Check(value.ptr()) != 0) {
        number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
        if (!number) {
            throw py::error_already_set();
        }
    }
    const int below = PyObject_RichCompareBool(number.ptr(), py::int_(0).ptr(), Py_LT);
    if (below < 0) {
        throw py::error_already_set();
    }
    return below != 0;
}

double nearest_double(const py::handle& value)
{
    // numpy.float64 is a float too.
    if (PyFloat_Check(value.ptr()) != 0) {
        return PyFloat_AS_DOUBLE(value.ptr());
    }
    if (PyLong_Check(value.ptr()) == 0 && is_complex(value)) {
        raise_not_a_real_number(value);
    }
    // __float__, else __index__: what float() takes, but an int beyond a
    // double's range raises OverflowError where strtod gives an infinity.
    const double converted = PyFloat_AsDouble(value.ptr());
    if (converted != -1.0 || PyErr_Occurred() == nullptr) {
        return converted;
    }
    if (PyErr_ExceptionMatches(PyExc_OverflowError) != 0) {
        PyErr_Clear();
        constexpr double infinity = std::numeric_limits<double>::infinity();
        return is_negative(value) ? -infinity : infinity;
    }
    if (PyErr_ExceptionMatches(PyExc_TypeError) != 0) {
        PyErr_Clear();
        raise_not_a_real_number(value);
    }
    throw py::error_already_set();
}

} // namespace

float sigma_argument(const py::handle& value)
{
    // A double beyond single precision's range rounds to an infinity, as
    // IEEE 754 defines the conversion and as the tool converts its strtod.
    return static_cast<float>(nearest_double(value));
}

} // namespace gaussblur
