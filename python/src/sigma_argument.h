// sigma as the extension takes it: any real number Python or numpy has.
#pragma once

#include <pybind11/pybind11.h>

namespace gaussblur {

// value rounded to single precision through the double nearest it, as the
// tool rounds the text it reads with strtod: a value beyond either range,
// an int of any size among them, becomes an infinity of its sign. Raises
// TypeError for anything that is not a real number.
float sigma_argument(const pybind11::handle& value);

} // namespace gaussblur
