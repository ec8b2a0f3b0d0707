// gaussblur._core: the library's blur over numpy arrays. Arguments are
// checked and every buffer is allocated before the first output byte is
// written, so a call either raises having written nothing or completes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "gaussblur/filter.h"
#include "plane_blur.h"
#include "thread_workspace.h"

namespace py = pybind11;

namespace gaussblur {
namespace {

// The library takes at most INT_MAX pixels per call; larger planes are cut
// into bands. A test lowers the limit to reach the bands on small images.
std::atomic<std::int64_t> pixel_limit{INT_MAX};

std::string shape_text(const py::array& array)
{
    std::string text = "(";
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        text += (axis ? ", " : "") + std::to_string(array.shape(axis));
    }
    return text + (array.ndim() == 1 ? ",)" : ")");
}

py::array uint8_array(const py::object& object, const char* name)
{
    if (!py::isinstance<py::array>(object)) {
        throw py::type_error(std::string(name) + " must be a numpy.ndarray of uint8, not " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    }
    auto array = py::reinterpret_borrow<py::array>(object);
    if (array.dtype().kind() != 'u' || array.dtype().itemsize() != 1) {
        throw py::type_error(std::string(name) + " must be uint8, not " +
                             std::string(py::str(array.dtype())) +
                             " (convert it first, e.g. with numpy.clip and astype)");
    }
    return array;
}

// Strides of axes of length 1 mean nothing: numpy may set them to anything.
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

bool may_overlap(const py::array& a, const py::array& b)
{
    auto extent = [](const py::array& array, const char** low, const char** high) {
        const char* first = static_cast<const char*>(array.data());
        *low = first;
        *high = first + 1;
        for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
            const py::ssize_t span = (array.shape(axis) - 1) * array.strides(axis);
            (span < 0 ? *low : *high) += span;
        }
    };
    const char* a_low = nullptr;
    const char* a_high = nullptr;
    const char* b_low = nullptr;
    const char* b_high = nullptr;
    extent(a, &a_low, &a_high);
    extent(b, &b_low, &b_high);
    return a_low < b_high && b_low < a_high;
}

int thread_count(long long threads)
{
    return static_cast<int>(std::clamp<long long>(threads, INT_MIN, INT_MAX));
}

py::object blur(const py::object& image_object, double sigma, long long threads,
                const py::object& out_object)
{
    py::array image = uint8_array(image_object, "image");
    if (image.ndim() != 2 && image.ndim() != 3) {
        throw py::value_error("image must have 2 dimensions (height, width) or 3 (height, width, "
                              "channels), not " +
                              std::to_string(image.ndim()));
    }
    if (image.size() == 0) {
        throw py::value_error("image is empty: shape " + shape_text(image));
    }
    const std::int64_t height = image.shape(0);
    const std::int64_t width = image.shape(1);
    const std::int64_t channels = image.ndim() == 3 ? image.shape(2) : 1;
    if (width > INT_MAX) {
        throw py::value_error("image rows of " + std::to_string(width) +
                              " pixels are longer than the 2147483647 the library takes");
    }

    py::object result = out_object;
    py::array out;
    if (out_object.is_none()) {
        std::vector<py::ssize_t> shape(image.shape(), image.shape() + image.ndim());
        out = py::array(py::dtype::of<std::uint8_t>(), shape);
        result = out;
    } else {
        out = uint8_array(out_object, "out");
        if (out.ndim() != image.ndim() ||
            !std::equal(image.shape(), image.shape() + image.ndim(), out.shape())) {
            throw py::value_error("out has shape " + shape_text(out) + ", image " +
                                  shape_text(image));
        }
        if (!out.writeable()) {
            throw py::value_error("out is read-only");
        }
        if (!(out.flags() & py::array::c_style)) {
            throw py::value_error("out must be C-contiguous");
        }
    }

    const bool in_place = !out_object.is_none() && same_layout(image, out);
    if (!out_object.is_none() && !in_place && may_overlap(image, out)) {
        // Writing out would change pixels of image not read yet.
        image = image.attr("copy")().cast<py::array>();
    }

    const kernel weights = build_kernel(static_cast<float>(sigma));
    const band_plan plan = plan_bands(height, width, pixel_limit.load());
    const std::size_t workspace_bytes =
        blur_plane_workspace(plan, height, width, in_place, channels == 1);
    std::uint8_t* workspace = thread_workspace(workspace_bytes);

    auto* source = static_cast<std::uint8_t*>(const_cast<void*>(image.data()));
    auto* destination = static_cast<std::uint8_t*>(out.mutable_data());
    const plane_view source_plane{source, image.strides(0), image.strides(1)};
    const plane_view destination_plane{destination, static_cast<std::ptrdiff_t>(width * channels),
                                       static_cast<std::ptrdiff_t>(channels)};
    const std::ptrdiff_t channel_stride = image.ndim() == 3 ? image.strides(2) : 0;
    {
        py::gil_scoped_release unlocked;
        for (std::int64_t channel = 0; channel < channels; ++channel) {
            plane_view from = source_plane;
            from.data += channel * channel_stride;
            plane_view to = destination_plane;
            to.data += channel;
            blur_plane(from, to, height, width, weights, thread_count(threads), plan, in_place,
                       workspace);
        }
    }
    trim_thread_workspace();
    return result;
}

py::array_t<float> kernel_weights(double sigma)
{
    const kernel weights = build_kernel(static_cast<float>(sigma));
    py::array_t<float> taps(2 * KERNEL_RADIUS + 1);
    float* tap = taps.mutable_data();
    for (int offset = -KERNEL_RADIUS; offset <= KERNEL_RADIUS; ++offset) {
        *tap++ = weights.weight[offset < 0 ? -offset : offset];
    }
    return taps;
}

std::int64_t set_pixel_limit(std::int64_t pixels)
{
    if (pixels < smallest_pixel_limit || pixels > INT_MAX) {
        throw py::value_error("the band limit must lie between " +
                              std::to_string(smallest_pixel_limit) + " and 2147483647 pixels");
    }
    return pixel_limit.exchange(pixels);
}

// For the benchmark: the library's own blur_image on a packed plane, with
// nothing of Python between the calls, as a C++ program would call it.
double time_blur_image(py::array_t<std::uint8_t, py::array::c_style> image, double sigma,
                       int rounds)
{
    if (image.ndim() != 2 || image.size() == 0 || image.shape(1) > INT_MAX ||
        image.size() > INT_MAX) {
        throw py::value_error("a non-empty 2-D image of at most 2147483647 pixels");
    }
    const kernel weights = build_kernel(static_cast<float>(sigma));
    // The scratch buffer blur keeps between calls, so that calls of the two
    // interleaved find theirs equally warm.
    std::uint8_t* scratch = thread_workspace(static_cast<std::size_t>(image.size()));
    std::uint8_t* pixels = image.mutable_data();
    const int width = static_cast<int>(image.shape(1));
    const int height = static_cast<int>(image.shape(0));
    py::gil_scoped_release unlocked;
    init_blur();
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        blur_image(pixels, scratch, width, height, weights);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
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
               R"doc(Blur an 8-bit image with the 33-tap Gaussian of the given sigma.

image: a uint8 numpy array, 2-D (height, width) or 3-D (height, width,
    channels), each channel blurred as a plane of its own. Any strides are
    accepted; the array is never modified unless it is also out.
sigma: the standard deviation in pixels, rounded to single precision as the
    gaussblur tool rounds its argument. Any value is accepted: 0 and NaN give
    a kernel of NaN weights, a huge sigma a box, a tiny one the identity.
threads: at most this many threads, the calling one included; 0 (the
    default) or less uses one per CPU this process may run on, 1 the calling
    thread alone. The bytes are the same for every count.
out: an optional C-contiguous, writable uint8 array of image's shape to
    write into; it may be image itself.

Returns out, or a new C-contiguous array. The bytes are those the gaussblur
tool writes for the same plane and sigma. Edge pixels are repeated beyond the
borders. The GIL is released while the image is blurred.

Raises TypeError for an array that is not uint8 (it is never converted) and
ValueError for another number of dimensions, an empty image, rows longer than
2147483647 pixels, or an unusable out; nothing is written then.)doc");

    module.def("kernel", &kernel_weights, py::arg("sigma"),
               R"doc(The 33 float32 weights blur uses for sigma, outermost first.

They are the weights the gaussblur tool prints on its "Convolution kernel:"
line, symmetric about the centre tap (index 16).)doc");

    module.def(
        "_band_limit", [] { return pixel_limit.load(); },
        "The most pixels a single library call is given; larger planes go in bands.");
    module.def("_set_band_limit", &set_pixel_limit, py::arg("pixels"),
               "Sets the band limit (for tests) and returns the previous one.");
    module.def("_time_blur_image", &time_blur_image, py::arg("image"), py::arg("sigma"),
               py::arg("rounds"),
               "Fastest of rounds calls of the library's blur_image on image, in seconds.");
}
