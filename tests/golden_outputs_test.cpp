// Golden outputs: the SHA-256 of the kernel line and of the blurred bytes for
// a fixed battery of sizes, sigmas and contents, as the plain loops gave them
// when the table was written. Every build of the suite, on every machine,
// checks every implementation it has against the same table, so a compiler,
// an architecture or a change that moves one byte of any output fails here,
// where comparing paths within one build could not see it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "blur_dispatch.h"
#include "blur_passes.h"
#include "driver.h"
#include "gaussblur/filter.h"
#include "run_program.h"
#include "sha256.h"

namespace gaussblur {

namespace {

using image = std::vector<std::uint8_t>;

// Both tables below hold digests only, so the digest function is first held to published SHA-256
// values; if this test fails, mismatches in the others say nothing about the kernel or the blur.
TEST(Golden, DigestOfKnownTexts)
{
    // The empty message still fills one block, all of it padding and length.
    EXPECT_EQ(sha256_hex("", 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc", 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Two blocks of padding.
    const std::string long_text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The text is 56 bytes. With the 0x80 marker and the 8-byte length it needs 65, one more than
    // a 64-byte block holds, so the padding spills into a second block.
    EXPECT_EQ(sha256_hex(long_text.data(), long_text.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The sigma is kept as text so that reading it is tested together with the kernel. Rows that share
// a digest must print the very same line: "abc" and "1e-50" end up where "0" does, "1e39" where
// "inf" does, and "-3" where "3" does.
struct kernel_case {
    const char* sigma;
    // Lower-case hex of the SHA-256 over the whole printed line, its final newline included.
    const char* digest;
};

// The degenerate sigmas (NaN, box, identity, subnormal weights) beside
// ordinary ones; the NaN texts pin how a NaN weight is printed.
const kernel_case kernel_cases[] = {
    {"0", "3202f198173e5e3b140945b950708e85c6b560893d806d2ef26939b183d5e50e"},
    {"-0", "3202f198173e5e3b140945b950708e85c6b560893d806d2ef26939b183d5e50e"},
    {"nan", "8a905f8d119ebb9484a333946000747b79d66ef8044f80f405074e32eeda17be"},
    {"-nan", "3202f198173e5e3b140945b950708e85c6b560893d806d2ef26939b183d5e50e"},
    {"abc", "3202f198173e5e3b140945b950708e85c6b560893d806d2ef26939b183d5e50e"},
    {"1e-50", "3202f198173e5e3b140945b950708e85c6b560893d806d2ef26939b183d5e50e"},
    {"1e-45", "da7ea8498695659218442c4b1681f07b35ea8a48711e9ad09a3a34fcfa998b70"},
    {"0.069", "da7ea8498695659218442c4b1681f07b35ea8a48711e9ad09a3a34fcfa998b70"},
    {"0.5", "36165f66769d2ff61409bb22ffa81e63579bfe1c893c16adf5c04a3507bb78f1"},
    {"1", "da23af40df919946f4f9ed0fd70ea041c1d4680c87b064227ed926d4635a4ae9"},
    {"1.12", "09358a24e223ccb7e174f53deb0d51c963ab285ab89db4a46f6f14e09100089c"},
    {"2.5", "55cc70fa473e06750dad7699115f711912beb12c3f9b033e1b28b322b60934d2"},
    {"3", "d7544630fd805501b768529b523c6a0cecff8d6af4997e8e7686d3d87c26ffe2"},
    {"-3", "d7544630fd805501b768529b523c6a0cecff8d6af4997e8e7686d3d87c26ffe2"},
    {"8", "26a54846f8359b3cc559c8ff491f04faeb10ca1fb505131667d326f9c7bab308"},
    {"20", "9471c9c7cb93443697e7fce0da07fac32296483ef332a5ccc38d9f469ac83c4d"},
    {"1e30", "f2e012b6492fe0fea2bb93e3f8b1d936ad66b9887efb101279ff680a7bbebeaf"},
    {"1e39", "f2e012b6492fe0fea2bb93e3f8b1d936ad66b9887efb101279ff680a7bbebeaf"},
    {"inf", "f2e012b6492fe0fea2bb93e3f8b1d936ad66b9887efb101279ff680a7bbebeaf"},
    {"-inf", "f2e012b6492fe0fea2bb93e3f8b1d936ad66b9887efb101279ff680a7bbebeaf"},
};

// Takes each text through read_sigma and kernel_line inside this process. KernelLinesOfTheTool
// takes the same rows through the program, so a row that fails only there points at the command
// line or the output, not at the weights.
TEST(Golden, KernelLines)
{
    for (const kernel_case& c : kernel_cases) {
        const std::string line = kernel_line(read_sigma(c.sigma));
        // A digest cannot show which weight moved, so the message prints the line itself.
        EXPECT_EQ(sha256_hex(line.data(), line.size()), c.digest)
            << "sigma " << c.sigma << ": " << line;
    }
}

// The tool's own first line, from the text on its command line: where the
// text is read, the kernel built and printed, a machine whose NaNs differ
// would move a byte of standard output.
TEST(Golden, KernelLinesOfTheTool)
{
    for (const kernel_case& c : kernel_cases) {
        // The 8 x 8 size is arbitrary: only the first line of output is compared, and the kernel
        // line depends on sigma alone.
        const program_result result = run_gaussblur({"8", "8", c.sigma});
        // A run that failed has no kernel line worth hashing, so the test stops here with the
        // program's error text instead of reporting a digest mismatch.
        ASSERT_EQ(result.status, 0) << "sigma " << c.sigma << ": " << result.err;
        // The + 1 keeps the newline, which the table's digests cover. If the output has no
        // newline, find gives npos, npos + 1 wraps to 0, and the empty line simply fails the
        // comparison.
        const std::string line = result.out.substr(0, result.out.find('\n') + 1);
        EXPECT_EQ(sha256_hex(line.data(), line.size()), c.digest)
            << "sigma " << c.sigma << ": " << line;
    }
}

enum class content { noise, black, white, grey, checkerboard };
// This order is part of every digest in image_cases, because blur_all_contents joins the outputs
// in it. Reordering, adding or removing an entry changes the whole table, and content_names must
// change in step since both are indexed alike.
constexpr content contents[] = {content::noise, content::black, content::white, content::grey,
                                content::checkerboard};
// The names of the corpus's files, in the order of contents.
const char* const content_names[] = {"noise", "black", "white", "grey", "checkerboard"};

// Returns width x height bytes, one per pixel, row after row. The result depends on the arguments
// alone, which lets the corpus test rebuild the same images and compare them with files.
image make_image(content what, int width, int height)
{
    // Each factor is widened before the multiplication, so the product is not computed in int.
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    switch (what) {
    case content::noise:
        // mt19937's raw output is fixed by the language, so every machine
        // makes the same noise.
        return noise_image(size, 20261218);
    case content::black:
        return image(size, 0);
    case content::white:
        return image(size, 255);
    case content::grey:
        return image(size, 100);
    case content::checkerboard:
        // The checkerboard is the one content that needs the coordinates of a pixel, so it leaves
        // the switch and is built below.
        break;
    }
    image pixels(size);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The top left pixel is black and neighbours along a row or a column always differ. A
            // 2 x 3 image is 0 255, 255 0, 0 255. With an odd width the colours simply alternate
            // through memory, across row ends too.
            pixels[static_cast<std::size_t>(y) * width + x] = ((x + y) % 2 == 0) ? 0 : 255;
        }
    }
    return pixels;
}

// One row stands for five blurs, one for each entry of contents, under a single digest. A mismatch
// therefore names the size and sigma but not the content that moved.
struct image_case {
    int width;
    int height;
    // Read by read_sigma for the blur, but compared as text with the corpus's list, so "3" and
    // "3.0" would count as different rows there.
    const char* sigma;
    // Of the outputs of every content in the order of contents, one after
    // another.
    const char* digest;
};

// Eleven sizes each run with the same seven sigmas; 1920 x 1080 runs with sigma 3 only. Sigma
// 1e-45 gives the identity kernel, so its digest is that of the inputs themselves: 17 x 33 and 33
// x 17 share it because their five images hold the same bytes. A pair of size and sigma must stay
// unique, as the corpus test finds rows by it.
const image_case image_cases[] = {
    {1, 1, "0", "8855508aade16ec573d21e6a485dfd0a7624085c1a14b5ecdd6485de0c6839a4"},
    {1, 1, "0.5", "c3bdd13a3ad6ddc173b6840e7ca632259ef946cb0dbc0f8cd32f3326187f578c"},
    {1, 1, "1", "8768eda1b7553e071d2bfdefe69566bb750ec763b18faf9982b18d060cd854a5"},
    {1, 1, "3", "55ceb56d15288efe8b64f1ea223c5a66877ebbb289bfd5b28bec44319f5822e7"},
    {1, 1, "1e30", "fe6642b1e0df30066e75de7544b5c48764cdb7063ef9c5b057dbbbed82957754"},
    {1, 1, "1e-45", "8768eda1b7553e071d2bfdefe69566bb750ec763b18faf9982b18d060cd854a5"},
    {1, 1, "-2.5", "fe6642b1e0df30066e75de7544b5c48764cdb7063ef9c5b057dbbbed82957754"},
    {1, 40, "0", "6d9c54dee5660c46886f32d80e57e9dd0ffa57ee0cd2a762b036d9c8e0c3a33a"},
    {1, 40, "0.5", "2db1625a6e76a1756abc67421aeb7fc1f1acc1fe2f141c63c64a790b8840b83e"},
    {1, 40, "1", "27bfbb962ce92389bb0b66de49d4b805941292a95aad9c08f07b703815b6fd1d"},
    {1, 40, "3", "6caae2e348527658c78de250b3159946b8178940a5a76dd60a00f75b376ea795"},
    {1, 40, "1e30", "ddf8768f6fa06c5063bc6a62bb83e98b166926ee194b520255b00ebb4e5daa70"},
    {1, 40, "1e-45", "57c411b6a37014ed1022902bceca5f54e132d51e8f70320abe3d86fe61e0dc8c"},
    {1, 40, "-2.5", "a85c00949606862d2b26c62045ac1aaf9fb0594f57baf0799a08080424f9a202"},
    {40, 1, "0", "6d9c54dee5660c46886f32d80e57e9dd0ffa57ee0cd2a762b036d9c8e0c3a33a"},
    {40, 1, "0.5", "4dbe6e03ad6dc5288eb49efcb987d4fd7dca412708334e35070e5fe272f9c5d0"},
    {40, 1, "1", "ffa257c5cf0a509bcd836c3f0548d4b4e1749bf3312b8a489190b3004a238a5f"},
    {40, 1, "3", "3d29abb96442fe9246c4f76f27298894adbce530a81ec3d94b4b914abc10ca4a"},
    {40, 1, "1e30", "ceb06415a116db9b43e1f7bc55287d68886773ae4a49b3b354b2c3dc3c3582ea"},
    {40, 1, "1e-45", "57c411b6a37014ed1022902bceca5f54e132d51e8f70320abe3d86fe61e0dc8c"},
    {40, 1, "-2.5", "b57686ec57cdee0d309aa7327c6ee47d0be11727e0c66feed4c5d39f5a6cb6d9"},
    {2, 3, "0", "0679246d6c4216de0daa08e5523fb2674db2b6599c3b72ff946b488a15290b62"},
    {2, 3, "0.5", "21ff0024080c42cdb370903198fd135a2ff232a5e685b46fb206ef2c080f7104"},
    {2, 3, "1", "c3db1452728f134371fbab1939c0d462c3c150bba7e319a82dae177a7858bb16"},
    {2, 3, "3", "fbfb8e6e8b9e2e39af7947a1bb363a23affbb4fad238c58149cf4bcb20334bbb"},
    {2, 3, "1e30", "ddabdd5c7d4cf3c002da6fa9ffef6b1bc2569fade0ac6e39fa0449b4e6ea6125"},
    {2, 3, "1e-45", "60f7894088d6c33799c48729c75d8bfc32281fae60591e92e817ced45f7551ed"},
    {2, 3, "-2.5", "d39139ecc9f19a3b1a2a930a5bef9af8325d26ad5ab7cd8dd3ced27a473b186d"},
    {5, 3, "0", "367467f43d580c3c07040a78c7890ae4262dad4778878f9a49d5f652c81689a5"},
    {5, 3, "0.5", "32db15b4aa331e0e64b0e44d022abf7e0fdb9ece8c617c7108050eda09d446bc"},
    {5, 3, "1", "efd15db32cfbdfa09f750ed1c1715273d9a3e04fe44e8a0f15ba64efbab2835b"},
    {5, 3, "3", "e0ad5560022dad8f1df4db265f75b2a8a2aa5dffbfd2fcbef56c1f34638486ed"},
    {5, 3, "1e30", "42120c38ada019d80445da7bd6a8d70370ec2a77bc15ca3fabbc475f94ecb519"},
    {5, 3, "1e-45", "f283319c2f3af4e529a7e8482d6d9c37359dcbf98a8f2d6207dd2fb83d2fc2a2"},
    {5, 3, "-2.5", "4c0919aec2d67a263b13839faab5d9d263d6e6494021ae51815d58a265bbe692"},
    {17, 33, "0", "967785da9f833444580e2bb8f1cbd4f5f8f43a41b27e03b973e923e1891f8dab"},
    {17, 33, "0.5", "b1c41a2da290d74ed56396c9164b78a6c538d41d35a37c3c02bf0acfaffbb26c"},
    {17, 33, "1", "1d40f6c4599659b81a456b582b8b0d9229a510c50f63d5b9c119c220706668e5"},
    {17, 33, "3", "1b29862cfd18f153fbfdf449ce39757ed0a67ba4c89cc83e753f573f3079b216"},
    {17, 33, "1e30", "7174a7268c62780299ee6a20560214ca0ccdf33e0cf0877fbf1dac86805273f8"},
    {17, 33, "1e-45", "09b181c8e060a970de3b93958b0d775c3a5679ee179d26835875861c8623cd8b"},
    {17, 33, "-2.5", "ab3223a3c37089045af0619c6663b815b28e9ebba7c4fe82b326d61d394784e5"},
    {33, 17, "0", "967785da9f833444580e2bb8f1cbd4f5f8f43a41b27e03b973e923e1891f8dab"},
    {33, 17, "0.5", "ddeece052e2d915dbedf26119ebc177c758cde7cb0423c1a1024149793bddf42"},
    {33, 17, "1", "b002d8ee153cae538c7c198e790a4edd46db685683a3ba1ea8f96e3df6ac1785"},
    {33, 17, "3", "77608388cece6f89495c9ae8bc31fc05c6e0ac20433c39ea575ad42bb5fd7028"},
    {33, 17, "1e30", "14cda7f3ce7fabc873b76b66674704a0450df2cacf7a84ce150aca330dcf5729"},
    {33, 17, "1e-45", "09b181c8e060a970de3b93958b0d775c3a5679ee179d26835875861c8623cd8b"},
    {33, 17, "-2.5", "b4d0d206a45f1bc9dd6d46be3d88a0091d6dc0bb89bf41974e6cbfd5025a4e84"},
    {64, 64, "0", "cc61635da46b2c9974335ea37e0b5fd660a5c8a42a89b271fa7ec2ac4b8b26f6"},
    {64, 64, "0.5", "7f8434df343e21aed1534221ead5996fb3eeffcb04192486bfb54a1f7aab1516"},
    {64, 64, "1", "110c31f3e3202782c2e7d666742da27e36a65513475fa7d2c19fe573596a385b"},
    {64, 64, "3", "2e5a2f7630d401f15b87dd1d63cc3a8297a53ef9979f7d89e9293b6aae7b1a3b"},
    {64, 64, "1e30", "ff63020438f7f532074e936a28185b347d510f0b930b988a8bb542581d6d089a"},
    {64, 64, "1e-45", "11e7903e39ea98ec851c8670a723df0e0c951461c9966d16a643a858bebb77e1"},
    {64, 64, "-2.5", "fd5d5e3507b0bf6b920e34ce0f6054ba664784fe16f686b52e3b34a65d6b8444"},
    {97, 41, "0", "0a7043133faf51917a10a577aa0802551d662687fbe2f79eb90994b381c4729a"},
    {97, 41, "0.5", "4457fc6dfba6b7e944497cac6649e280d3a02b4190c9a63161bcf01d5eda5d62"},
    {97, 41, "1", "b6664d76ab918d2657567b4b489cfdc0c27db219d6f40e8617f7723333c4c7ea"},
    {97, 41, "3", "9f73a287cfd8eddd68245a866f8bfa82d9dee982b5ee3b23f69d5ca15b8ee14d"},
    {97, 41, "1e30", "2f971417b4aaeaf84093ca5a95779264ae0fb811d161a1ca8b93fcf1b59b1c59"},
    {97, 41, "1e-45", "c810247466080904a2b498a6a6b639b36c531bf191782a2abea8e9e070fd92ff"},
    {97, 41, "-2.5", "420e38c072169ad0165ebf850a22d964733acbe6687cddb41474b32154cb7ecb"},
    {333, 211, "0", "9cb6c1351c6af74f1240492b38ebfef98a547573bec858ba40a9dbe2bb5ac3c8"},
    {333, 211, "0.5", "a48d01ce885a358501a4f3911d46f30bae5ec909a21d7c2e4aa83c761f6f5017"},
    {333, 211, "1", "85df862de3d5698aba9c80b8aa5000de6ac1896e352d2785fcf53eecfb904f9c"},
    {333, 211, "3", "afd2b03d0442194ca35ff563ee7723c944edec0bef56d2443aad84c18f078629"},
    {333, 211, "1e30", "abf576483ded4d6e8296aedc1c11eb2552436c2d0b6c42e21cb05956de0a9b07"},
    {333, 211, "1e-45", "ee02d067480e64fdec84cc4ff991f80a677cf273f073ccff2cae65d00c641dce"},
    {333, 211, "-2.5", "1ba4ae2b0754a7f3f9b66680ceb985302a58b44e006a7c516793b5677a69e88c"},
    {640, 480, "0", "626db8bea999709c8faead0ec9d60025604676fcc44130abe6c1168b90989b3b"},
    {640, 480, "0.5", "06c2962f32bd794d22665717b91960034db62c1db54c4e881ff3d477cdb60607"},
    {640, 480, "1", "67b82903a5e5bd26a5153ec2e202b058ebf490e0de4dc6bc9a7238b6fc929862"},
    {640, 480, "3", "19734a934a034c1e1dc1276cce7955459323d6e2a8cde086e6fa97ba565195bd"},
    {640, 480, "1e30", "576619a2e07eea2660c728c6096a3ef676c4012b3adbd79d039b8dc9a8fda5ea"},
    {640, 480, "1e-45", "c97c2ea4d2ed54aea3936b37eb94250d2f43449d3cfe82cd10551f5ea1f818fa"},
    {640, 480, "-2.5", "222e2828c7eb0ebc2cd61fcc9c2458b0e620d814c4aeecd9d3a2754047276fb7"},
    {1920, 1080, "3", "31fe96758898e5b0c4ca3a93719de688e76b845e90497b940905abe9b5d77f5f"},
};

// Every content of a case through one implementation, outputs concatenated.
image blur_all_contents(const blur_implementation& path, const image_case& c)
{
    // Built once from the text and shared by the five contents, so they differ in their pixels
    // alone.
    const kernel weights = build_kernel(read_sigma(c.sigma));
    image all;
    for (const content what : contents) {
        // The blur works in place and overwrites its input, so every content starts from a freshly
        // made image.
        image pixels = make_image(what, c.width, c.height);
        // The blur's second buffer, as large as the image. Its contents are not part of the
        // digest.
        image scratch(pixels.size());
        path.blur(pixels.data(), scratch.data(), c.width, c.height, weights);
        // After five turns the result holds 5 x width x height bytes: a 5 x 3 case hashes 75.
        all.insert(all.end(), pixels.begin(), pixels.end());
    }
    return all;
}

// Holds each implementation to the table by itself rather than to another implementation, so a
// mistake they all share still shows.
TEST(Golden, OutputsOfEveryImplementation)
{
    std::size_t count = 0;
    const blur_implementation* paths = blur_implementations(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // An implementation may be compiled in and yet need instructions this processor lacks;
        // running it would end the whole test program, so it is passed over.
        if (!paths[i].cpu_supports()) {
            continue;
        }
        for (const image_case& c : image_cases) {
            const image all = blur_all_contents(paths[i], c);
            EXPECT_EQ(sha256_hex(all.data(), all.size()), c.digest)
                << paths[i].name << ", " << c.width << " x " << c.height << ", sigma " << c.sigma;
        }
    }
}

// The corpus in tests/corpus is what the packages are checked with, from
// outside any build: its files must be this table's images and its digests
// this table's, so that every package is held to the same bytes.
TEST(Golden, CorpusIsTheTablesImagesAndDigests)
{
    // The directory comes from the build as a string macro, so the test does not depend on where
    // it is started.
    const std::string corpus = GAUSSBLUR_CORPUS_DIR;
    std::ifstream list(corpus + "/digests.txt");
    // Without the list the loop below would check nothing, so a file that cannot be opened ends
    // the test at once.
    ASSERT_TRUE(list) << corpus << "/digests.txt";
    std::string line;
    std::size_t count = 0;
    while (std::getline(list, line)) {
        // Blank lines and lines starting with # carry no case and are not counted.
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream words(line);
        int width = 0;
        int height = 0;
        std::string sigma;
        std::string digest;
        // Four fields separated by spaces: width, height, sigma, digest. A line that does not
        // parse leaves zeros or empty strings behind; no table row has a width of 0 or an empty
        // digest, so it fails one of the checks below.
        words >> width >> height >> sigma >> digest;
        const image_case* found = nullptr;
        for (const image_case& c : image_cases) {
            // Sigma is compared character by character, not as a number. The search runs to the
            // end of the table, which gives one answer because no pair of size and sigma appears
            // twice.
            if (c.width == width && c.height == height && sigma == c.sigma) {
                found = &c;
            }
        }
        // This has to stop the test, since the next line dereferences found.
        ASSERT_NE(found, nullptr) << "not in the table: " << line;
        EXPECT_EQ(digest, found->digest) << line;
        for (std::size_t i = 0; i < std::size(contents); ++i) {
            // Gives names such as 5x3.noise.gray. Sigma is not in the name: the files are inputs,
            // and all sigmas of one size share them.
            const std::string name = corpus + "/" + std::to_string(width) + "x" +
                                     std::to_string(height) + "." + content_names[i] + ".gray";
            EXPECT_EQ(read_file(name), make_image(contents[i], width, height)) << name;
        }
        ++count;
    }
    // A list holding only comments would pass every check above, so at least one case must have
    // been seen.
    EXPECT_GT(count, 0U);
}

} // namespace

} // namespace gaussblur
