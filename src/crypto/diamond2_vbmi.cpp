// AVX-512 VBMI batch encryption of 16-byte blocks, 64 blocks at a time (see
// diamond2_fast.h). Only reached after a run-time CPU check.
#include "crypto/diamond2_fast.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define TESS_VBMI_INLINE __attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline
#define TESS_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace tess::diamond2 {
namespace {

constexpr int kPositions = 16;
constexpr int kTableBytes = 256;
constexpr int kVectorBytes = 64;

// GCC 12 warns falsely about the undefined pass-through operand inside the
// plain 32- and 64-bit unpack intrinsics; the all-ones masked forms compile to
// the same instructions.
TESS_VBMI_INLINE __m512i unpackLo32(__m512i a, __m512i b) noexcept {
    return _mm512_mask_unpacklo_epi32(a, 0xFFFF, a, b);
}
TESS_VBMI_INLINE __m512i unpackHi32(__m512i a, __m512i b) noexcept {
    return _mm512_mask_unpackhi_epi32(a, 0xFFFF, a, b);
}
TESS_VBMI_INLINE __m512i unpackLo64(__m512i a, __m512i b) noexcept { return _mm512_mask_unpacklo_epi64(a, 0xFF, a, b); }
TESS_VBMI_INLINE __m512i unpackHi64(__m512i a, __m512i b) noexcept { return _mm512_mask_unpackhi_epi64(a, 0xFF, a, b); }

// 16x16 byte transpose within each 128-bit lane across the 16 registers. With
// register i holding blocks 4i..4i+3, register k afterwards holds byte k of
// all 64 blocks (in a shuffled block order that the same transpose undoes).
TESS_VBMI_INLINE void transpose(__m512i (&x)[kPositions]) noexcept {
    __m512i t[kPositions];
#pragma GCC unroll 16
    for (int i = 0; i < kPositions; i += 2) {
        t[i] = _mm512_unpacklo_epi8(x[i], x[i + 1]);
        t[i + 1] = _mm512_unpackhi_epi8(x[i], x[i + 1]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < kPositions; i += 4) {
        x[i] = _mm512_unpacklo_epi16(t[i], t[i + 2]);
        x[i + 1] = _mm512_unpackhi_epi16(t[i], t[i + 2]);
        x[i + 2] = _mm512_unpacklo_epi16(t[i + 1], t[i + 3]);
        x[i + 3] = _mm512_unpackhi_epi16(t[i + 1], t[i + 3]);
    }
#pragma GCC unroll 16
    for (int i = 0; i < kPositions; i += 8) {
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            t[i + 2 * j] = unpackLo32(x[i + j], x[i + j + 4]);
            t[i + 2 * j + 1] = unpackHi32(x[i + j], x[i + j + 4]);
        }
    }
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        x[2 * j] = unpackLo64(t[j], t[j + 8]);
        x[2 * j + 1] = unpackHi64(t[j], t[j + 8]);
    }
}

// Output position i takes bit b from position i + b: seven bit blends, each
// keeping the low bits gathered so far and taking the rest from the next
// position.
TESS_VBMI_INLINE void permute(__m512i (&x)[kPositions]) noexcept {
    __m512i y[kPositions];
#pragma GCC unroll 16
    for (int i = 0; i < kPositions; ++i) {
        __m512i t = x[i];
#pragma GCC unroll 8
        for (int b = 1; b < 8; ++b) {
            const __m512i keepLow = _mm512_set1_epi8(static_cast<char>((1 << b) - 1));
            t = _mm512_ternarylogic_epi32(keepLow, t, x[(i + b) % kPositions], 0xCA);  // keepLow ? t : next
        }
        y[i] = t;
    }
#pragma GCC unroll 16
    for (int i = 0; i < kPositions; ++i) x[i] = y[i];
}

// Each position's 256-byte table as two 128-byte halves chosen by the top bit.
TESS_VBMI_INLINE void substitute(const std::uint8_t* roundTables, __m512i (&x)[kPositions]) noexcept {
#pragma GCC unroll 16
    for (int k = 0; k < kPositions; ++k) {
        const std::uint8_t* table = roundTables + k * kTableBytes;
        const __m512i q0 = _mm512_load_si512(table);
        const __m512i q1 = _mm512_load_si512(table + kVectorBytes);
        const __m512i q2 = _mm512_load_si512(table + 2 * kVectorBytes);
        const __m512i q3 = _mm512_load_si512(table + 3 * kVectorBytes);
        const __m512i low = _mm512_permutex2var_epi8(q0, x[k], q1);
        const __m512i high = _mm512_permutex2var_epi8(q2, x[k], q3);
        x[k] = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x[k]), low, high);
    }
}

}  // namespace

TESS_VBMI void encrypt64Vbmi(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out) noexcept {
    __m512i x[kPositions];
#pragma GCC unroll 16
    for (int i = 0; i < kPositions; ++i) x[i] = _mm512_loadu_si512(in + i * kVectorBytes);
    transpose(x);
    const std::size_t roundSize = std::size_t{kPositions} * kTableBytes;
    substitute(key.forward, x);
    for (std::uint32_t r = 1; r < key.rounds; ++r) {
        permute(x);
        substitute(key.forward + r * roundSize, x);
    }
    transpose(x);
#pragma GCC unroll 16
    for (int i = 0; i < kPositions; ++i) _mm512_storeu_si512(out + i * kVectorBytes, x[i]);
}

}  // namespace tess::diamond2
#endif
