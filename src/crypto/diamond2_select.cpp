// Single 16-byte blocks and the feedback loop with the AVX-512 select tree
// (see diamond2_fast.h). Only reached after a run-time CPU check.
#include "crypto/diamond2_fast.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <bit>

#define TESS_SELECT_INLINE __attribute__((target("avx512f,avx512vl,bmi2"), always_inline)) inline
#define TESS_SELECT __attribute__((target("avx512f,avx512vl,bmi2")))

namespace tess::diamond2 {
namespace {

constexpr int kBlock = 16;
constexpr std::size_t kRoundRows = 256;
constexpr int kLevels = 4;  // 16 rows, merged pairwise

// Level l keeps the first of two merged rows on the bits owned by a position
// whose bit l is 0. A permuted round's position k owns bit b of output byte
// k - b; the last round, which has no permutation, owns its whole byte k.
struct SelectMasks {
    alignas(16) std::uint8_t permuted[kLevels][kBlock];
    alignas(16) std::uint8_t last[kLevels][kBlock];
};

constexpr SelectMasks makeSelectMasks() noexcept {
    SelectMasks m{};
    for (int level = 0; level < kLevels; ++level) {
        for (int i = 0; i < kBlock; ++i) {
            for (int b = 0; b < 8; ++b) {
                const int owner = (i + b) % kBlock;
                if (((owner >> level) & 1) == 0) m.permuted[level][i] |= static_cast<std::uint8_t>(1u << b);
            }
            if (((i >> level) & 1) == 0) m.last[level][i] = 0xFF;
        }
    }
    return m;
}

constexpr SelectMasks kSelectMasks = makeSelectMasks();

struct LevelMasks {
    __m128i m[kLevels];
};

TESS_SELECT_INLINE LevelMasks loadMasks(const std::uint8_t (&masks)[kLevels][kBlock]) noexcept {
    LevelMasks out;
    for (int l = 0; l < kLevels; ++l) out.m[l] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks[l]));
    return out;
}

// mask ? a : b, bit by bit. `a` first, so that it is the register the
// instruction overwrites and the masks stay put.
TESS_SELECT_INLINE __m128i select(__m128i mask, __m128i a, __m128i b) noexcept {
    return _mm_ternarylogic_epi32(a, mask, b, 0xE2);
}

// Byte j of the word, times the 16-byte row size: one rotate and one AND.
TESS_SELECT_INLINE const __m128i* row(const std::uint8_t* rows, std::uint64_t word, int j) noexcept {
    const std::uint64_t offset = std::rotr(word, (8 * j - 4) & 63) & 0xFF0u;
    return reinterpret_cast<const __m128i*>(rows + offset);
}

TESS_SELECT_INLINE __m128i pair(const std::uint8_t* rows, const LevelMasks& masks, std::uint64_t word, int j) noexcept {
    return select(masks.m[0], _mm_load_si128(row(rows, word, j)), _mm_load_si128(row(rows, word, j + 1)));
}

// One substitution (and the permutation after it, with the permuted masks).
TESS_SELECT_INLINE __m128i round(const std::uint8_t* rows, const LevelMasks& masks, __m128i s) noexcept {
    const auto lo = static_cast<std::uint64_t>(_mm_cvtsi128_si64(s));
    const auto hi = static_cast<std::uint64_t>(_mm_extract_epi64(s, 1));
    const __m128i t0 = pair(rows, masks, lo, 0);
    const __m128i t1 = pair(rows, masks, lo, 2);
    const __m128i t2 = pair(rows, masks, lo, 4);
    const __m128i t3 = pair(rows, masks, lo, 6);
    const __m128i t4 = pair(rows, masks, hi, 0);
    const __m128i t5 = pair(rows, masks, hi, 2);
    const __m128i t6 = pair(rows, masks, hi, 4);
    const __m128i t7 = pair(rows, masks, hi, 6);
    const __m128i u0 = select(masks.m[1], t0, t1);
    const __m128i u1 = select(masks.m[1], t2, t3);
    const __m128i u2 = select(masks.m[1], t4, t5);
    const __m128i u3 = select(masks.m[1], t6, t7);
    return select(masks.m[3], select(masks.m[2], u0, u1), select(masks.m[2], u2, u3));
}

TESS_SELECT_INLINE __m128i encrypt(const Fast16Key& key, const LevelMasks& permuted, const LevelMasks& last,
                                   __m128i s) noexcept {
    const std::uint8_t* rows = key.rows;
    for (std::uint32_t r = 1; r < key.rounds; ++r, rows += kRoundRows * kBlock) s = round(rows, permuted, s);
    return round(rows, last, s);
}

}  // namespace

TESS_SELECT void encryptSelect16(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out) noexcept {
    const LevelMasks permuted = loadMasks(kSelectMasks.permuted);
    const LevelMasks last = loadMasks(kSelectMasks.last);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), encrypt(key, permuted, last, s));
}

TESS_SELECT void encryptFeedbackSelect16(const Fast16Key& key, std::uint8_t reg[16], const std::uint8_t* in,
                                         std::uint8_t* out, std::size_t count) noexcept {
    const LevelMasks permuted = loadMasks(kSelectMasks.permuted);
    const LevelMasks last = loadMasks(kSelectMasks.last);
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reg));
    for (std::size_t i = 0; i < count; ++i) {
        s = _mm_xor_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * kBlock)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * kBlock), s);
        s = encrypt(key, permuted, last, s);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reg), s);
}

}  // namespace tess::diamond2
#endif
