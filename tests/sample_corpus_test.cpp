// The numerical contract for 16-bit and float samples: the images of
// tests/corpus/samples, stored little-endian whatever the machine, blur
// through the C and the C++ entry to the digests listed beside them, which
// are the reference's (sample_reference.cpp). Every build checks them, the
// big-endian one included.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gaussblur/filter.h"
#include "gaussblur/gaussblur.h"
#include "run_program.h"
#include "sample_images.h"
#include "sample_reference.h"
#include "sha256.h"

namespace gaussblur {

namespace {

// Both tests read their list and their images from here; the build sets the directory through the
// macro.
const std::string corpus = std::string(GAUSSBLUR_CORPUS_DIR) + "/samples";

// Looks at the byte of a 16-bit 1 that comes first in memory: 1 on a little-endian machine, 0 on a
// big-endian one.
bool little_endian()
{
    const std::uint16_t one = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// Samples of size bytes from little-endian order to the machine's, or back.
std::vector<std::uint8_t> swapped_unless_little(std::vector<std::uint8_t> bytes, std::size_t size)
{
    if (!little_endian()) {
        // Reversing is its own inverse, so one function serves both directions. With size 4, byte
        // 0 changes places with 3 and 1 with 2; with size 2 there is a single swap. Bytes left
        // over after the last whole sample stay as they are.
        for (std::size_t i = 0; i + size <= bytes.size(); i += size) {
            for (std::size_t j = 0; j < size / 2; ++j) {
                std::swap(bytes[i + j], bytes[i + size - 1 - j]);
            }
        }
    }
    return bytes;
}

// One image and one blur of it, the fields in the order of the words on a line of the list. The
// sigma stays text, to be parsed by std::stof at each use and shown unrounded in a failure's
// trace. Neither sigma nor digest is part of the file's name, so several lines can blur the same
// file.
struct corpus_line {
    std::string type; // u16, s16 or f32, the files' extension
    int width;
    int height;
    int channels;
    std::string content;
    std::string sigma;
    std::string digest;
};

// A list that cannot be opened gives an empty vector and no error, so a caller that relies on
// having lines must check for that itself.
std::vector<corpus_line> corpus_lines()
{
    std::ifstream list(corpus + "/digests.txt");
    std::vector<corpus_line> lines;
    std::string text;
    while (std::getline(list, text)) {
        if (text.empty() || text[0] == '#') {
            continue;
        }
        std::istringstream words(text);
        corpus_line line{};
        // Extraction splits at white space, so no field may contain a space.
        words >> line.type >> line.width >> line.height >> line.channels >> line.content >>
            line.sigma >> line.digest;
        lines.push_back(line);
    }
    return lines;
}

std::string path_of(const std::string& name)
{
    std::string path = corpus;
    path += '/';
    path += name;
    return path;
}

// For a line that begins "u16 5 4 3 noise" this gives 5x4x3.noise.u16.
std::string file_name(const corpus_line& line)
{
    return std::to_string(line.width) + "x" + std::to_string(line.height) + "x" +
           std::to_string(line.channels) + "." + line.content + "." + line.type;
}

// The type must be one of the three in corpus_line. Float is the fallback here while sample_size
// falls back to 2 bytes, so a new type needs a case in both.
int sample_code(const std::string& type)
{
    return type == "u16" ? GAUSSBLUR_UINT16 : type == "s16" ? GAUSSBLUR_INT16 : GAUSSBLUR_FLOAT32;
}

std::size_t sample_size(const std::string& type)
{
    return type == "f32" ? 4 : 2;
}

// The bytes must already be in the machine's order. Copying them keeps every bit of a float, NaN
// payloads included, and needs no alignment of the source.
template <typename T> std::vector<T> samples_of(const std::vector<std::uint8_t>& native)
{
    std::vector<T> samples(native.size() / sizeof(T));
    std::memcpy(samples.data(), native.data(), samples.size() * sizeof(T));
    return samples;
}

// The reference's output, in the machine's order.
std::vector<std::uint8_t> reference_of(const corpus_line& line,
                                       const std::vector<std::uint8_t>& native)
{
    const kernel weights = build_kernel(std::stof(line.sigma));
    if (line.type == "u16") {
        return bytes_of(reference_blur(samples_of<std::uint16_t>(native), line.width, line.height,
                                       line.channels, weights));
    }
    if (line.type == "s16") {
        return bytes_of(reference_blur(samples_of<std::int16_t>(native), line.width, line.height,
                                       line.channels, weights));
    }
    return bytes_of(
        reference_blur(samples_of<float>(native), line.width, line.height, line.channels, weights));
}

// The listed digests are of little-endian bytes, so the machine's order is undone before hashing;
// otherwise a big-endian build would get other digests for equal samples.
std::string digest_of(const std::vector<std::uint8_t>& native, std::size_t size)
{
    const std::vector<std::uint8_t> little = swapped_unless_little(native, size);
    return sha256_hex(little.data(), little.size());
}

TEST(SampleCorpus, OutputsMatchTheirDigestsThroughEveryEntry)
{
    const std::vector<corpus_line> lines = corpus_lines();
    // Without this an empty list would pass, as the loop would check nothing.
    ASSERT_GT(lines.size(), 0U) << corpus << "/digests.txt";
    for (const corpus_line& line : lines) {
        const std::string name = file_name(line);
        SCOPED_TRACE(name + ", sigma " + line.sigma);
        const std::size_t size = sample_size(line.type);
        const std::vector<std::uint8_t> native =
            swapped_unless_little(read_file(path_of(name)), size);
        const std::size_t samples =
            static_cast<std::size_t>(line.width) * line.height * line.channels;
        // Must come before the calls below, which take the image's size from the line and not from
        // the vector.
        ASSERT_EQ(native.size(), samples * size);
        // The rows are packed, so the stride is just their length: 5 pixels of 3 float channels
        // take 60 bytes.
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(line.width * line.channels * size);
        // The sigma as the tool reads its text.
        const float sigma = std::stof(line.sigma);

        std::vector<std::uint8_t> through_c(native.size());
        ASSERT_EQ(gaussblur_blur_samples(native.data(), row, through_c.data(), row, line.width,
                                         line.height, line.channels, sample_code(line.type), sigma,
                                         1),
                  GAUSSBLUR_OK);
        EXPECT_EQ(digest_of(through_c, size), line.digest) << "the C entry";

        // A copy, because native is still needed unblurred for the reference below.
        std::vector<std::uint8_t> in_place = native;
        // The cast relies on sample_type's values being those of the C codes.
        const auto sample = static_cast<sample_type>(sample_code(line.type));
        ASSERT_EQ(blur_image_view(in_place.data(), row, in_place.data(), row, line.width,
                                  line.height, line.channels, sample, build_kernel(sigma),
                                  threads_here(4)),
                  view_status::done);
        // Both images are in the machine's order and can be compared directly. Together with the
        // digest check above, this holds the threaded blur to the digest too.
        EXPECT_EQ(in_place, through_c) << "the C++ entry in place on 4 threads";

        // Computes the reference again on this machine, so a failure here points at the list or
        // the reference and not at the library.
        EXPECT_EQ(digest_of(reference_of(line, native), size), line.digest) << "the reference";
    }
}

// The files are what generated them, so that they can be read for what
// they hold and made again.
std::vector<std::uint8_t> generated(const corpus_line& line)
{
    const auto count = static_cast<std::size_t>(line.width) * line.height * line.channels;
    // The seed depends on the shape alone: 5 x 4 x 3 gives 5000 + 40 + 3 = 5043. Another formula
    // would no longer reproduce the stored noise.
    const auto seed =
        static_cast<std::uint32_t>(line.width * 1000 + line.height * 10 + line.channels);
    if (line.type == "u16") {
        // For the integer types every content other than noise means the extremes, which do not
        // use the seed.
        return line.content == "noise"
                   ? bytes_of(noise_uint16(count, seed))
                   : bytes_of(extremes_uint16(count, line.width * line.channels));
    }
    if (line.type == "s16") {
        return line.content == "noise"
                   ? bytes_of(noise_int16(count, seed))
                   : bytes_of(extremes_int16(count, line.width * line.channels));
    }
    std::vector<float> values = noise_float32(count, seed);
    if (line.content == "subnormal") {
        for (float& v : values) {
            // The noise lies within +-1024, so the products stay within about 1.024e-38, below the
            // smallest normal float (about 1.175e-38): each is subnormal or zero. This needs
            // arithmetic that does not flush subnormals to zero.
            v *= 1e-41f;
        }
    } else if (line.content == "bits") {
        // Starts afresh from the same seed and replaces the noise. Any other content keeps the
        // plain noise.
        values = float_bits_noise(count, seed);
    }
    return bytes_of(values);
}

TEST(SampleCorpus, FilesAreTheirGeneratorsImages)
{
    for (const corpus_line& line : corpus_lines()) {
        const std::string name = file_name(line);
        // The file is brought to the machine's order, which the generators produce. Comparing
        // bytes and not floats lets NaNs match themselves and tells -0 from 0.
        EXPECT_EQ(swapped_unless_little(read_file(path_of(name)), sample_size(line.type)),
                  generated(line))
            << name;
    }
}

} // namespace

} // namespace gaussblur
