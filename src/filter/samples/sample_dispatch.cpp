// The samples' tables of paths, beside the byte blur's table and in its
// order, so that the one choice that table makes for this CPU, once per
// process, picks the path of every sample type too.
#include <cstddef>

#include "blur_dispatch.h"
#include "samples/sample_paths.h"
#include "samples/sample_vector_paths.h"

namespace gaussblur {

namespace {

struct sample_rows {
    blur_implementation uint16;
    blur_implementation int16;
    blur_implementation float32;
};

// Unused where the build has no vector path (GAUSSBLUR_SIMD=OFF).
[[maybe_unused]] bool never_asked()
{
    return false;
}

// The byte table's rows in its order (blur_dispatch.cpp); the support
// checks are that table's.
#define GAUSSBLUR_SAMPLE_ROWS(path, name)                                                          \
    {                                                                                              \
        {name " uint16",         nullptr,           never_asked, path::blur_uint16,                \
         path::workspace_uint16, path::piece_uint16},                                              \
            {name " int16",         nullptr,          never_asked, path::blur_int16,               \
             path::workspace_int16, path::piece_int16},                                            \
        {                                                                                          \
            name " float32", nullptr, never_asked, path::blur_float32, path::workspace_float32,    \
                path::piece_float32                                                                \
        }                                                                                          \
    }

const sample_rows vector_rows[] = {
    {},
#ifdef GAUSSBLUR_PATH_SSE2
    GAUSSBLUR_SAMPLE_ROWS(sse2_samples, "sse2"),
#endif
#ifdef GAUSSBLUR_PATH_AVX2
    GAUSSBLUR_SAMPLE_ROWS(avx2_samples, "avx2"),
#endif
#ifdef GAUSSBLUR_PATH_AVX512
    GAUSSBLUR_SAMPLE_ROWS(avx512_samples, "avx512"),
#endif
#ifdef GAUSSBLUR_PATH_NEON
    GAUSSBLUR_SAMPLE_ROWS(neon_samples, "neon"),
#endif
#ifdef GAUSSBLUR_PATH_SIMD128
    GAUSSBLUR_SAMPLE_ROWS(simd128_samples, "simd128"),
#endif
};

#undef GAUSSBLUR_SAMPLE_ROWS

constexpr std::size_t paths = sizeof vector_rows / sizeof vector_rows[0];

struct sample_tables {
    blur_implementation uint16[paths];
    blur_implementation int16[paths];
    blur_implementation float32[paths];
};

// Row 0 the plain loops, each row the support check of the byte table's.
sample_tables make_tables()
{
    std::size_t count = 0;
    const blur_implementation* bytes = blur_implementations(&count);
    sample_tables t{};
    for (std::size_t i = 0; i < paths && i < count; ++i) {
        t.uint16[i] = i == 0 ? *plain_sample_blur(sample_type::uint16) : vector_rows[i].uint16;
        t.int16[i] = i == 0 ? *plain_sample_blur(sample_type::int16) : vector_rows[i].int16;
        t.float32[i] = i == 0 ? *plain_sample_blur(sample_type::float32) : vector_rows[i].float32;
        t.uint16[i].cpu_supports = bytes[i].cpu_supports;
        t.int16[i].cpu_supports = bytes[i].cpu_supports;
        t.float32[i].cpu_supports = bytes[i].cpu_supports;
    }
    return t;
}

const sample_tables& tables()
{
    static const sample_tables made = make_tables();
    return made;
}

} // namespace

const blur_implementation* sample_implementations(sample_type sample, std::size_t* count)
{
    *count = paths;
    switch (sample) {
    case sample_type::uint16:
        return tables().uint16;
    case sample_type::int16:
        return tables().int16;
    case sample_type::float32:
        return tables().float32;
    case sample_type::uint8:
        break;
    }
    *count = 0;
    return nullptr;
}

const blur_implementation& active_sample_blur(sample_type sample)
{
    std::size_t count = 0;
    const blur_implementation* bytes = blur_implementations(&count);
    const auto chosen = static_cast<std::size_t>(&active_blur() - bytes);
    return sample_implementations(sample, &count)[chosen];
}

} // namespace gaussblur
