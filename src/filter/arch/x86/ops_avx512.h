// The operations of the AVX-512 path: sixteen pixels per register. Its unit
// is compiled with AVX-512 F, BW and VL and without floating-point
// contraction: each product and sum is rounded on its own, exactly as in the
// plain loops. Its one fused multiply-add, written out below, multiplies by
// one.
//
// Its tile packs the four rows of a group into one 32-bit word per column in
// registers, and a chunk leaves through a 16 x 16 word transpose, each
// column's 64 bytes in one masked store.
#pragma once

// GCC 12's own AVX-512 headers trip its uninitialised-value warnings when
// their functions are inlined (GCC bug 105593, fixed in GCC 13).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "arch/x86/transpose_sse2.h"
#include "vector/schedule_constants.h"

namespace gaussblur::GAUSSBLUR_PATH {

using vec = __m512;
inline constexpr int lanes = 16;
// Two registers across and four rows: eight independent sums and the
// sixteen rows they share fill the thirty-two registers.
inline constexpr int group_vectors = 2;

inline vec load(const float* p)
{
    return _mm512_load_ps(p);
}

inline vec broadcast(float w)
{
    return _mm512_set1_ps(w);
}

inline vec add(vec a, vec b)
{
    return _mm512_add_ps(a, b);
}

inline vec mul(vec a, vec b)
{
    return _mm512_mul_ps(a, b);
}

// Half the running sums are added by the multipliers (filter_rows.h): AMD's
// cores add on two pipes and multiply on two others.
inline constexpr bool sums_on_multipliers = true;

inline constexpr float exactly_one = 1.0f;

// sum + product as fma(product, 1.0f, sum): the product by one is exact, so
// the fused operation's one rounding is the add's, bit for bit. Written in
// assembly so that no compiler turns it back into an add; the one is
// broadcast from memory and takes no register.
inline vec add_on_multiplier(vec sum, vec product)
{
    asm("vfmadd231ps %[one]%{1to16%}, %[product], %[sum]"
        : [sum] "+v"(sum)
        : [product] "v"(product), [one] "m"(exactly_one));
    return sum;
}

// Any of the thirty-two registers.
inline void keep(vec& v)
{
    asm volatile("" : "+v"(v));
}

// Truncation gives 0x80000000 for NaN and out-of-range sums, which the
// signed maximum sends to 0 before the unsigned saturation to 255: to_pixel.
inline void store_pixels(vec sums, std::uint8_t* out)
{
    const __m512i words = _mm512_max_epi32(_mm512_cvttps_epi32(sums), _mm512_setzero_si512());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_cvtusepi32_epi8(words));
}

inline __mmask64 first_bytes(std::ptrdiff_t count)
{
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// Sixteen bytes at a time, zero-extended straight to 32 bits, a chunk's row
// of 64 in one pass of the loop; the last ones through masks, which read and
// write nothing beyond count.
inline void convert_row(const std::uint8_t* src, float* dst, int count)
{
    const auto sixteen = [src, dst](int i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm512_storeu_ps(dst + i, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)));
    };
    int i = 0;
    for (; i + 64 <= count; i += 64) {
#pragma GCC unroll 4
        for (int k = 0; k < 64; k += lanes) {
            sixteen(i + k);
        }
    }
    for (; i + lanes <= count; i += lanes) {
        sixteen(i);
    }
    if (i < count) {
        const auto rest = static_cast<__mmask16>(first_bytes(count - i));
        const __m128i bytes = _mm_maskz_loadu_epi8(rest, src + i);
        _mm512_mask_storeu_ps(dst + i, rest, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)));
    }
}

// Column c's bytes of the four rows of group g, as one 32-bit word.
struct tile {
    alignas(64) std::uint32_t words[schedule::groups][schedule::chunk];
};

// Each 128-bit lane holds rows 0..3 of its four columns, row by row: what
// the interleaved entry of four channels stores as it is. Truncation and
// the saturating packs give to_pixel.
inline __m512i pack_rows(vec r0, vec r1, vec r2, vec r3)
{
    const __m512i low = _mm512_packs_epi32(_mm512_cvttps_epi32(r0), _mm512_cvttps_epi32(r1));
    const __m512i high = _mm512_packs_epi32(_mm512_cvttps_epi32(r2), _mm512_cvttps_epi32(r3));
    return _mm512_packus_epi16(low, high);
}

// The four rows come out as one word per column: byte r of word c is row
// r's pixel of column c.
inline __m512i pack_columns(vec r0, vec r1, vec r2, vec r3)
{
    const __m512i rows = pack_rows(r0, r1, r2, r3);
    const __m512i by_column =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    return _mm512_shuffle_epi8(rows, by_column);
}

template <int vectors>
static void store_group(vec (&sum)[schedule::group_rows][vectors], tile& t, int g, int c)
{
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
        _mm512_store_si512(t.words[g] + c + lanes * v,
                           pack_columns(sum[0][v], sum[1][v], sum[2][v], sum[3][v]));
    }
}

// Transposes 16 x 16 words in place: v[g] element c becomes v[c] element g.
inline void transpose_words(__m512i (&v)[16])
{
    __m512i t[16];
    for (int k = 0; k < 16; k += 2) {
        t[k] = _mm512_unpacklo_epi32(v[k], v[k + 1]);
        t[k + 1] = _mm512_unpackhi_epi32(v[k], v[k + 1]);
    }
    for (int k = 0; k < 16; k += 4) {
        v[k] = _mm512_unpacklo_epi64(t[k], t[k + 2]);
        v[k + 1] = _mm512_unpackhi_epi64(t[k], t[k + 2]);
        v[k + 2] = _mm512_unpacklo_epi64(t[k + 1], t[k + 3]);
        v[k + 3] = _mm512_unpackhi_epi64(t[k + 1], t[k + 3]);
    }
    // Within each 128-bit lane the words are now in place; move the lanes.
    for (int k = 0; k < 8; ++k) {
        const int a = (k / 4) * 8 + k % 4;
        t[2 * k] = _mm512_shuffle_i32x4(v[a], v[a + 4], 0x88);
        t[2 * k + 1] = _mm512_shuffle_i32x4(v[a], v[a + 4], 0xdd);
    }
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm512_shuffle_i32x4(t[2 * k], t[2 * k + 8], 0x88);
        v[k + 8] = _mm512_shuffle_i32x4(t[2 * k], t[2 * k + 8], 0xdd);
        v[k + 4] = _mm512_shuffle_i32x4(t[2 * k + 1], t[2 * k + 9], 0x88);
        v[k + 12] = _mm512_shuffle_i32x4(t[2 * k + 1], t[2 * k + 9], 0xdd);
    }
}

// Columns of at most four rows packed end to end (the pass across an image
// a few pixels wide or tall): each column's word is its bytes already, so
// sixteen columns are one store of their first rows bytes, the unused ones
// squeezed out.
inline void write_packed_columns(const tile& t, int rows, int cols,
                                 const schedule::columns_out& out)
{
    for (int c0 = 0; c0 < cols; c0 += lanes) {
        const std::ptrdiff_t room = out.extent - c0 * out.stride;
        if (room <= 0) {
            break;
        }
        const std::ptrdiff_t columns = cols - c0 < lanes ? cols - c0 : lanes;
        const std::ptrdiff_t bytes = columns * rows < room ? columns * rows : room;
        const __m512i words = _mm512_load_si512(t.words[0] + c0);
        __m512i packed = words;
        if (rows == 1) {
            packed = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(words));
        } else if (rows == 2) {
            packed = _mm512_castsi256_si512(_mm512_cvtepi32_epi16(words));
        } else if (rows == 3) {
            // Each word's three bytes to the front of its 128-bit lane, then
            // the lanes' first three words together.
            const __m512i three = _mm512_broadcast_i32x4(
                _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15));
            packed = _mm512_maskz_compress_epi32(0x7777, _mm512_shuffle_epi8(words, three));
        }
        _mm512_mask_storeu_epi8(out.base + c0 * out.stride, first_bytes(bytes), packed);
    }
}

// Columns of five to sixteen rows packed end to end: the four groups'
// words of four columns side by side are those columns' bytes, one column
// per 128-bit lane, so a transpose within the lanes is enough, and each
// column leaves as its lane, or near the end through a store masked to its
// own lane, from an address that puts that lane where the column begins.
inline void write_packed_lanes(const tile& t, int rows, int cols, const schedule::columns_out& out)
{
    const int used_groups = (rows + schedule::group_rows - 1) / schedule::group_rows;
    for (int c0 = 0; c0 < cols; c0 += lanes) {
        __m512i w[4];
        for (int g = 0; g < 4; ++g) {
            w[g] = g < used_groups ? _mm512_load_si512(t.words[g] + c0) : _mm512_setzero_si512();
        }
        const __m512i low01 = _mm512_unpacklo_epi32(w[0], w[1]);
        const __m512i high01 = _mm512_unpackhi_epi32(w[0], w[1]);
        const __m512i low23 = _mm512_unpacklo_epi32(w[2], w[3]);
        const __m512i high23 = _mm512_unpackhi_epi32(w[2], w[3]);
        // Lane l of column[j] is column c0 + 4 l + j.
        const __m512i column[4] = {
            _mm512_unpacklo_epi64(low01, low23), _mm512_unpackhi_epi64(low01, low23),
            _mm512_unpacklo_epi64(high01, high23), _mm512_unpackhi_epi64(high01, high23)};
        std::uint8_t* const at = out.base + c0 * out.stride;
        // Sixteen whole columns with room behind the last: each column's lane
        // is stored whole, in order, the next column overwriting the excess
        // (cheaper than a masked store of the whole register per column).
        if (c0 + lanes <= cols && out.extent - (c0 + lanes - 1) * out.stride >= 16) {
            for (int j = 0; j < 4; ++j) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + j * out.stride),
                                 _mm512_castsi512_si128(column[j]));
            }
            for (int j = 0; j < 4; ++j) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + (4 + j) * out.stride),
                                 _mm512_extracti32x4_epi32(column[j], 1));
            }
            for (int j = 0; j < 4; ++j) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + (8 + j) * out.stride),
                                 _mm512_extracti32x4_epi32(column[j], 2));
            }
            for (int j = 0; j < 4; ++j) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(at + (12 + j) * out.stride),
                                 _mm512_extracti32x4_epi32(column[j], 3));
            }
            continue;
        }
        for (int l = 0; l < 4; ++l) {
            for (int j = 0; j < 4; ++j) {
                const int c = c0 + 4 * l + j;
                const std::ptrdiff_t room = out.extent - c * out.stride;
                if (c >= cols || room <= 0) {
                    continue;
                }
                const std::ptrdiff_t bytes = room < rows ? room : rows;
                const __mmask64 lane = first_bytes(bytes) << (16 * l);
                _mm512_mask_storeu_epi8(out.base + c * out.stride - 16 * l, lane, column[j]);
            }
        }
    }
}

// Column c's rows bytes go where out says: sixteen columns at a time, each
// column's bytes one store.
inline void write_tile(const tile& t, int rows, int cols, const schedule::columns_out& out)
{
    const int used_groups = (rows + schedule::group_rows - 1) / schedule::group_rows;
    if (out.lines == 1 && out.stride == rows && used_groups <= 4) {
        if (used_groups == 1) {
            write_packed_columns(t, rows, cols, out);
        } else {
            write_packed_lanes(t, rows, cols, out);
        }
        return;
    }
    for (int c0 = 0; c0 < cols; c0 += lanes) {
        __m512i v[16];
        for (int g = 0; g < 16; ++g) {
            v[g] = g < used_groups ? _mm512_load_si512(t.words[g] + c0) : _mm512_setzero_si512();
        }
        transpose_words(v);
        const int last = cols - c0 < lanes ? cols - c0 : lanes;
        // Every column whole, one line: one mask for all, with no room
        // reckoned per column.
        if (out.lines == 1 && out.extent - (c0 + last - 1) * out.stride >= rows) {
            std::uint8_t* const at = out.base + c0 * out.stride;
            if (rows == schedule::chunk && last == lanes) {
#pragma GCC unroll 16
                for (int k = 0; k < lanes; ++k) {
                    _mm512_storeu_si512(at + k * out.stride, v[k]);
                }
                continue;
            }
            const __mmask64 mask = first_bytes(rows);
            for (int k = 0; k < last; ++k) {
                _mm512_mask_storeu_epi8(at + k * out.stride, mask, v[k]);
            }
            continue;
        }
        // Which line and stretch column c0 + k is, counted on from c0's.
        int line = c0 % out.lines;
        std::ptrdiff_t stretch = (c0 / out.lines) * out.stride;
        for (int k = 0; k < last; ++k) {
            const std::ptrdiff_t room = out.extent - stretch;
            if (room <= 0) {
                break;
            }
            std::uint8_t* column = out.base + line * out.line_stride + stretch;
            _mm512_mask_storeu_epi8(column, first_bytes(room < rows ? room : rows), v[k]);
            if (++line == out.lines) {
                line = 0;
                stretch += out.stride;
            }
        }
    }
}

} // namespace gaussblur::GAUSSBLUR_PATH

// Its windows hold converted floats: with half the running sums on the
// multipliers its adders carry no more than them.
#include "vector/pixels_as_floats.h"
