// gaussblur._core: the library's view entry over numpy arrays of uint8,
// uint16, int16 and float32. An array whose rows the library can read as
// they lie (each pixel's channels and a row's pixels adjacent, rows any
// distance apart, either way) is handed over as it is; any other is copied
// first. Arguments are checked and every buffer is had before the first
// output byte is written, so a call either raises having written nothing or
// completes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gaussblur/filter.h"
#include "gaussblur/gaussblur.h"
#include "sigma_argument.h"

namespace py = pybind11;

namespace gaussblur {
namespace {

// The most interleaved channels the library blurs in one call.
constexpr std::int64_t view_channels = 4;

std::string shape_text(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        text += (axis ? ", " : "") + std::to_string(array.shape(axis));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

// The sample types the library blurs, as numpy names them.
constexpr const char* sample_dtypes = "uint8, uint16, int16 or float32";

struct sample_kind {
    sample_type type;
    std::ptrdiff_t size; // bytes
};

// The library's type for a numpy dtype of either byte order, or false.
bool sample_of(const py::dtype& dtype, sample_kind* kind)
{
    const char letter = dtype.kind();
    const py::ssize_t size = dtype.itemsize();
    if (letter == 'u' && size == 1) {
        *kind = {sample_type::uint8, 1};
    } else if (letter == 'u' && size == 2) {
        *kind = {sample_type::uint16, 2};
    } else if (letter == 'i' && size == 2) {
        *kind = {sample_type::int16, 2};
    } else if (letter == 'f' && size == 4) {
        *kind = {sample_type::float32, 4};
    } else {
        return false;
    }
    return true;
}

std::string dtype_text(const py::dtype& dtype)
{
    return std::string(py::str(static_cast<py::handle>(dtype)));
}

// Whether the array's samples are in the machine's own order, the only one
// the library reads (a single byte's has none, and counts as native).
bool native_order(const py::array& array)
{
    return array.dtype().attr("isnative").cast<bool>();
}

py::array sample_array(const py::object& object, const char* name, sample_kind* kind)
{
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(std::string(name) + " must be a numpy.ndarray of " + sample_dtypes +
                             ", not " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    }
    auto array = py::reinterpret_borrow<py::array>(object);
    if (!sample_of(array.dtype(), kind)) {
        throw py::type_error(std::string(name) + " must be " + sample_dtypes + ", not " +
                             dtype_text(array.dtype()) +
                             " (convert it first, e.g. with numpy.clip and astype)");
    }
    return array;
}

struct image_shape {
    std::int64_t height;
    std::int64_t width;
    std::int64_t channels;
};

image_shape shape_of(const py::array& array)
{
    return {array.shape(0), array.shape(1), array.ndim() == 3 ? array.shape(2) : 1};
}

// How the library can take an array's memory as it lies.
enum class row_layout {
    usable,       // pixels and channels adjacent, rows apart
    not_adjacent, // a row's pixels or a pixel's channels not side by side
    rows_overlap, // rows closer together than a row is long
};

// Whether the library reads (or writes) array as it lies and, where it
// does, the row stride in bytes at which it does. Strides of axes of
// length 1 mean nothing: numpy may set them to anything.
row_layout row_stride_of(const py::array& array, const image_shape& shape, std::ptrdiff_t* stride)
{
    const std::ptrdiff_t size = array.itemsize();
    if (shape.channels > 1 && array.strides(2) != size) {
        return row_layout::not_adjacent;
    }
    if (shape.width > 1 && array.strides(1) != shape.channels * size) {
        return row_layout::not_adjacent;
    }
    const std::ptrdiff_t row_bytes = shape.width * shape.channels * size;
    if (shape.height == 1) {
        *stride = row_bytes;
        return row_layout::usable;
    }
    const std::ptrdiff_t rows_apart = array.strides(0);
    if (rows_apart < row_bytes && -rows_apart < row_bytes) {
        return row_layout::rows_overlap;
    }
    *stride = rows_apart;
    return row_layout::usable;
}

[[noreturn]] void raise_memory_error(const std::string& message)
{
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

// The exception a refused call raises: MemoryError where memory ran out, as
// for any allocation in Python, ValueError for a view the library will not
// take (the checks here leave it none of those to find).
void raise_for(view_status status)
{
    switch (status) {
    case view_status::done:
        return;
    case view_status::no_memory:
        raise_memory_error("gaussblur: the blur's working memory cannot be allocated");
    case view_status::null_pointer:
        throw py::value_error("gaussblur: an array without memory behind it");
    case view_status::size_below_one:
        throw py::value_error("gaussblur: a width or height below 1");
    case view_status::channels_out_of_range:
        throw py::value_error("gaussblur: channels outside 1 to 4 in one call");
    case view_status::stride_too_small:
        throw py::value_error("gaussblur: rows closer together than a row is long");
    case view_status::views_overlap:
        throw py::value_error("gaussblur: image and out share bytes without being the same array");
    case view_status::beyond_address_space:
        throw py::value_error("gaussblur: rows that run past the end of the address space");
    case view_status::unknown_sample:
        throw py::value_error("gaussblur: a sample type the library does not know");
    }
    throw py::value_error("gaussblur: an unknown refusal");
}

struct view {
    const void* data;
    std::ptrdiff_t stride;
};

// What every blur of one call shares.
struct blur_settings {
    image_shape shape;
    sample_type sample;
    kernel weights;
    int threads;
};

view_status blur_view(view from, void* to, std::ptrdiff_t to_stride, const blur_settings& call)
{
    py::gil_scoped_release unlocked;
    return blur_image_view(from.data, from.stride, to, to_stride, call.shape.width,
                           call.shape.height, static_cast<int>(call.shape.channels), call.sample,
                           call.weights, call.threads);
}

// Strides of axes of length 1 mean nothing, as above.
bool same_layout(const py::array& a, const py::array& b)
{
    if (a.data() != b.data()) {
        return false;
    }
    for (py::ssize_t axis = 0; axis < a.ndim(); ++axis) {
        if (a.shape(axis) > 1 && a.strides(axis) != b.strides(axis)) {
            return false;
        }
    }
    return true;
}

// threads as an int of any size (or anything with __index__, as numpy's
// integers): one beyond a C int's range means what the nearest int means,
// at most that many or one per CPU. A float is refused, not truncated.
int thread_count(const py::object& threads)
{
    if (PyIndex_Check(threads.ptr()) == 0) {
        throw py::type_error("threads must be an int, not " +
                             std::string(py::str(py::type::handle_of(threads).attr("__name__"))));
    }
    const auto index = py::reinterpret_steal<py::object>(PyNumber_Index(threads.ptr()));
    if (!index) {
        throw py::error_already_set();
    }
    int overflow = 0;
    const long long count = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0) {
        return overflow > 0 ? INT_MAX : INT_MIN;
    }
    if (count == -1 && PyErr_Occurred() != nullptr) {
        throw py::error_already_set();
    }
    return static_cast<int>(std::clamp<long long>(count, INT_MIN, INT_MAX));
}

// More channels than one call takes: each is blurred as a packed plane of a
// copy, and out is written only once every plane is done.
void blur_each_channel(const py::array& image, py::array& out, const blur_settings& call)
{
    auto planes = image.attr("transpose")(2, 0, 1).attr("copy")().cast<py::array>();
    auto* first = static_cast<std::uint8_t*>(planes.mutable_data());
    const image_shape& shape = call.shape;
    const std::ptrdiff_t row_bytes = shape.width * planes.itemsize();
    blur_settings plane = call;
    plane.shape = {shape.height, shape.width, 1};
    for (std::int64_t channel = 0; channel < shape.channels; ++channel) {
        std::uint8_t* data = first + channel * shape.height * row_bytes;
        raise_for(blur_view({data, row_bytes}, data, row_bytes, plane));
    }
    py::module_::import("numpy").attr("copyto")(out, planes.attr("transpose")(1, 2, 0));
}

// The blur of image (native order) into out (native order, of image's
// shape and type, usable as it lies), or a refusal with nothing written.
void blur_into(const py::array& image, py::array& out, bool new_array, const blur_settings& call)
{
    if (call.shape.channels > view_channels) {
        blur_each_channel(image, out, call);
        return;
    }
    std::ptrdiff_t out_stride = 0;
    (void)row_stride_of(out, call.shape, &out_stride);
    void* destination = out.mutable_data();
    const view in_out{destination, out_stride};
    if (!new_array && same_layout(image, out)) {
        raise_for(blur_view(in_out, destination, out_stride, call));
        return;
    }
    std::ptrdiff_t image_stride = 0;
    if (row_stride_of(image, call.shape, &image_stride) == row_layout::usable) {
        const view_status status =
            blur_view({image.data(), image_stride}, destination, out_stride, call);
        if (status != view_status::views_overlap) {
            raise_for(status);
            return;
        }
        // Writing out would change pixels of image not read yet.
    }
    if (new_array) {
        // Nobody sees a new array that a failed call leaves half written.
        py::module_::import("numpy").attr("copyto")(out, image);
        raise_for(blur_view(in_out, destination, out_stride, call));
        return;
    }
    const auto copy = image.attr("copy")().cast<py::array>();
    const std::ptrdiff_t copy_stride = call.shape.width * call.shape.channels * copy.itemsize();
    raise_for(blur_view({copy.data(), copy_stride}, destination, out_stride, call));
}

void check_out_rows(const py::array& out, const image_shape& shape)
{
    std::ptrdiff_t out_stride = 0;
    const row_layout out_layout = row_stride_of(out, shape, &out_stride);
    if (out_layout == row_layout::not_adjacent) {
        throw py::value_error("out must be C-contiguous within each row: each pixel's channels "
                              "and a row's pixels adjacent (its rows may lie anywhere, upside "
                              "down included)");
    }
    if (out_layout == row_layout::rows_overlap) {
        throw py::value_error("out's rows overlap: they are " + std::to_string(out.strides(0)) +
                              " bytes apart and each is " +
                              std::to_string(shape.width * shape.channels * out.itemsize()) +
                              " bytes long, so writing one would change another (out needs "
                              "rows that share no bytes, as a new array has)");
    }
}

py::object blur(const py::object& image_object, const py::object& sigma_object,
                const py::object& threads, const py::object& out_object)
{
    const float sigma = sigma_argument(sigma_object);
    sample_kind kind{};
    py::array image = sample_array(image_object, "image", &kind);
    if (image.ndim() != 2 && image.ndim() != 3) {
        throw py::value_error("image must have 2 dimensions (height, width) or 3 (height, width, "
                              "channels), not " +
                              std::to_string(image.ndim()));
    }
    if (image.size() == 0) {
        throw py::value_error("image is empty: shape " + shape_text(image));
    }
    const image_shape shape = shape_of(image);
    const int thread_limit = thread_count(threads);
    const py::dtype native = image.dtype().attr("newbyteorder")("=").cast<py::dtype>();

    const bool new_array = out_object.is_none();
    py::array out;
    if (new_array) {
        std::vector<py::ssize_t> dimensions(image.shape(), image.shape() + image.ndim());
        out = py::array(native, dimensions);
    } else {
        sample_kind out_kind{};
        out = sample_array(out_object, "out", &out_kind);
        if (out_kind.type != kind.type) {
            throw py::type_error("out is " + dtype_text(out.dtype()) + " and image " +
                                 dtype_text(image.dtype()) + ": out must have the image's dtype");
        }
        if (out.ndim() != image.ndim() ||
            !std::equal(image.shape(), image.shape() + image.ndim(), out.shape())) {
            throw py::value_error("out has shape " + shape_text(out) + ", image " +
                                  shape_text(image));
        }
        if (!out.writeable()) {
            throw py::value_error("out is read-only");
        }
        check_out_rows(out, shape);
    }
    const blur_settings call{shape, kind.type, build_kernel(sigma), thread_limit};
    if (!native_order(out)) {
        // The library reads and writes the machine's order alone: the blur
        // goes into a native array, which numpy swaps into out once whole.
        py::array blurred(native,
                          std::vector<py::ssize_t>(image.shape(), image.shape() + image.ndim()));
        const auto native_image =
            native_order(image) ? image : image.attr("astype")(native).cast<py::array>();
        blur_into(native_image, blurred, true, call);
        py::module_::import("numpy").attr("copyto")(out, blurred);
        return out;
    }
    if (!native_order(image)) {
        // A swapped copy shares no byte with out.
        blur_into(image.attr("astype")(native).cast<py::array>(), out, new_array, call);
        return out;
    }
    blur_into(image, out, new_array, call);
    return out;
}

py::array_t<float> kernel_weights(const py::object& sigma)
{
    const kernel weights = build_kernel(sigma_argument(sigma));
    py::array_t<float> taps(2 * KERNEL_RADIUS + 1);
    float* tap = taps.mutable_data();
    for (int offset = -KERNEL_RADIUS; offset <= KERNEL_RADIUS; ++offset) {
        *tap++ = weights.weight[offset < 0 ? -offset : offset];
    }
    return taps;
}

// What numpy does for each array of 4 MiB or more, so that the C call's new
// buffer costs the page faults a new array costs.
void advise_huge_pages(const std::uint8_t* memory, std::size_t bytes)
{
    constexpr std::size_t huge_page = std::size_t{2} << 20;
    constexpr std::size_t smallest = std::size_t{4} << 20;
    if (memory == nullptr || bytes < smallest) {
        return;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t aligned = (first + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t end = (first + bytes) & ~(huge_page - 1);
    if (aligned < end) {
        madvise(reinterpret_cast<void*>(aligned), end - aligned, MADV_HUGEPAGE);
    }
}

// For the benchmark: the C interface on image as a C program calls it, with
// nothing of Python between the calls: in place, or into a buffer malloc
// gives for each call (freed after it, within the time), advised onto huge
// pages as numpy advises its arrays.
double time_c_blur(const py::array& image, double sigma, int threads, int rounds, bool in_place)
{
    if (image.ndim() != 2 && image.ndim() != 3) {
        throw py::value_error("a 2-D or 3-D image");
    }
    sample_kind kind{};
    const image_shape shape = shape_of(image);
    std::ptrdiff_t stride = 0;
    if (image.size() == 0 || !sample_of(image.dtype(), &kind) || !native_order(image) ||
        shape.channels > view_channels ||
        row_stride_of(image, shape, &stride) != row_layout::usable ||
        (in_place && !image.writeable())) {
        throw py::value_error("an image of 1 to 4 channels the library takes as it lies");
    }
    void* pixels = const_cast<void*>(image.data());
    const std::ptrdiff_t row_bytes = shape.width * shape.channels * kind.size;
    const auto bytes = static_cast<std::size_t>(row_bytes * shape.height);
    const auto c_sigma = static_cast<float>(sigma);
    const int sample = static_cast<int>(kind.type);
    double best = 1e300;
    int code = 0;
    {
        py::gil_scoped_release unlocked;
        for (int round = 0; round < rounds && code == 0; ++round) {
            const auto start = std::chrono::steady_clock::now();
            if (in_place) {
                code = gaussblur_blur_samples(pixels, stride, pixels, stride, shape.width,
                                              shape.height, static_cast<int>(shape.channels),
                                              sample, c_sigma, threads);
            } else {
                auto* fresh = static_cast<std::uint8_t*>(std::malloc(bytes));
                advise_huge_pages(fresh, bytes);
                code = gaussblur_blur_samples(pixels, stride, fresh, row_bytes, shape.width,
                                              shape.height, static_cast<int>(shape.channels),
                                              sample, c_sigma, threads);
                std::free(fresh);
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
    }
    if (code != 0) {
        throw py::value_error(gaussblur_error_message(code));
    }
    return best;
}

} // namespace
} // namespace gaussblur

PYBIND11_MODULE(_core, module)
{
    using namespace gaussblur;
    module.doc() = "The compiled part of gaussblur; use the functions of the gaussblur package.";
    module.attr("__version__") = GAUSSBLUR_VERSION;
    module.attr("KERNEL_RADIUS") = KERNEL_RADIUS;

    module.def("blur", &blur, py::arg("image"), py::arg("sigma"), py::kw_only(),
               py::arg("threads") = 0, py::arg("out") = py::none(),
               R"doc(Blur an image with the 33-tap Gaussian of the given sigma.

image: a numpy array of uint8, uint16, int16 or float32 samples, 2-D
    (height, width) or 3-D (height, width, channels), each channel blurred
    as a plane of its own, by the definition of its type (docs/samples.md).
    Any strides are accepted, and an array whose pixels lie side by side in
    each row (rows padded, a region of a larger array, rows upside down as
    in a[::-1]) is read where it lies, uncopied; any other is copied first,
    as is one in the other byte order (such as FITS's big-endian '>u2').
    The array is never modified unless it is also out.
sigma: the standard deviation in pixels: any real number (an int of any
    size, a float, a numpy number, anything with __float__ or __index__),
    rounded to single precision as the gaussblur tool rounds its argument,
    one beyond that range to an infinity of its sign. Any value is accepted:
    0 and NaN give a kernel of NaN weights, a huge sigma a box, a tiny one
    the identity.
threads: at most this many threads, the calling one included; 0 (the
    default) or less uses one per CPU this process may run on, 1 the calling
    thread alone. Any int is taken (or anything with __index__), however
    large. The bytes are the same for every count.
out: an optional writable array of image's shape and dtype (in either byte
    order) to write into, C-contiguous within each row (each pixel's
    channels and a row's pixels adjacent; the rows may be padded or upside
    down, but not overlap); it may be image itself.

Returns out, or a new C-contiguous array of image's dtype in the machine's
byte order. For uint8 the bytes are those the gaussblur tool writes for the
same plane and sigma. Edge pixels are repeated beyond the borders. Images of
any size that fits in memory are taken. The GIL is released while the image
is blurred.

Raises TypeError for an array of any other dtype (it is never converted),
an out whose dtype is not image's, or a sigma that is not a real number;
ValueError for another number of dimensions, an empty image or an unusable
out; and MemoryError when the memory for the result, a copy or the blur's
working memory cannot be had; nothing is written then.)doc");

    module.def("kernel", &kernel_weights, py::arg("sigma"),
               R"doc(The 33 float32 weights blur uses for sigma, outermost first.

They are the weights the gaussblur tool prints on its "Convolution kernel:"
line, symmetric about the centre tap (index 16).)doc");

    module.def(
        "_single_precision_sigma",
        [](const py::object& sigma) { return static_cast<double>(sigma_argument(sigma)); },
        py::arg("sigma"),
        "sigma as blur and kernel take it, as a float that gives them the same value: for "
        "code that passes sigma on, such as gaussblur.dask.");

    module.def("_time_c_blur", &time_c_blur, py::arg("image"), py::arg("sigma"), py::arg("threads"),
               py::arg("rounds"), py::arg("in_place"),
               "Fastest of rounds calls of the C interface's gaussblur_blur_samples on image, in "
               "seconds: in place, or each into a new malloc buffer.");
}
