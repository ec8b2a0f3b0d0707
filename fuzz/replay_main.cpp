// Runs a fuzz target without libFuzzer: over every file in the directories
// given, then over inputs from a fixed generator, so that a build with any
// compiler, or one under emulation, checks what the fuzzer checks. The
// target aborts on a finding, which fails the run.
//   replay DIRECTORY... [--random COUNT]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    long random_count = 0;
    long files = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--random") == 0 && i + 1 < argc) {
            random_count = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>()};
            (void)LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++files;
        }
    }
    std::mt19937 generator(7);
    for (long n = 0; n < random_count; ++n) {
        std::vector<std::uint8_t> bytes(generator() % 300);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(generator());
        }
        (void)LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    (void)std::printf("replayed %ld files and %ld generated inputs\n", files, random_count);
    return 0;
}
