/*
 * The fastest 16-byte path the CPU supports is detected once and then capped by a settable limit.
 * This code also holds the row-table builder and the SSE2 row paths. buildRows16 turns each
 * round's forward tables into 256 rows of 16 bytes. A round is then computed as an OR of 16 rows,
 * one per state byte, each masked by its position's mask; every round but the last uses the
 * permuted masks. The single-block, batched and feedback entry points all share roundRows.
 */
#include "crypto/diamond2_fast.h"

#include <atomic>
#include <cstring>

#include "crypto/diamond2_keygen.h"
#include "platform/secret.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace tess::diamond2 {
namespace {

constexpr std::uint32_t kBlock = 16;
// The forward tables of one round: 16 positions × 256 bytes = 4096.
constexpr std::uint32_t kRoundSize = kBlock * kTableSize;

// AVX-512F, VL and BMI2 together allow SelectTree, and BW with VBMI on top allow Vbmi. A CPU
// lacking any of the first three stays on Rows.
Fast16Path detectFast16Path() noexcept {
#if defined(__x86_64__)
    __builtin_cpu_init();
    // Each faster path may use everything the one below it uses.
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("bmi2"))
        return Fast16Path::Rows;
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi")) return Fast16Path::Vbmi;
    return Fast16Path::SelectTree;
#else
    return Fast16Path::Portable;
#endif
}

// The cap starts at the highest path, so nothing is capped by default. Relaxed order is enough
// because only this one value is read.
std::atomic<Fast16Path> gLimit{Fast16Path::Vbmi};

}  // namespace

Fast16Path fast16Path() noexcept {
    // The CPU is probed once, but the cap is read on every call, so limitFast16Path applies from
    // the next block on. For example, best Vbmi with cap Rows gives Rows.
    static const Fast16Path best = detectFast16Path();
    const Fast16Path limit = gLimit.load(std::memory_order_relaxed);
    return limit < best ? limit : best;
}

void limitFast16Path(Fast16Path limit) noexcept { gLimit.store(limit, std::memory_order_relaxed); }

const char* fast16PathName(Fast16Path path) noexcept {
    switch (path) {
        case Fast16Path::Portable:
            return "portable";
        case Fast16Path::Rows:
            return "rows";
        case Fast16Path::SelectTree:
            return "select-tree";
        case Fast16Path::Vbmi:
            return "vbmi";
    }
    // This is reached only for a value outside the four enumerators.
    return "?";
}

// Row (r, x) sits at (r × 256 + x) × 16 bytes. Before permuting, its byte k is what round r's
// table at position k maps x to.
void buildRows16(const std::uint8_t* forward, std::uint32_t rounds, std::uint8_t* rows) noexcept {
    std::uint8_t plain[kBlock];
    for (std::uint32_t r = 0; r < rounds; ++r) {
        const std::uint8_t* roundTables = forward + r * kRoundSize;
        // No permutation follows the last substitution.
        const bool permuted = r + 1 < rounds;
        for (std::uint32_t x = 0; x < kTableSize; ++x) {
            std::uint8_t* row = rows + (r * kTableSize + x) * kBlock;
            for (std::uint32_t k = 0; k < kBlock; ++k) plain[k] = roundTables[k * kTableSize + x];
            for (std::uint32_t i = 0; i < kBlock; ++i) {
                std::uint8_t v = plain[i];
                // Output byte i gathers bit b from position (i + b) mod 16. For example, byte 15
                // takes bit 0 of position 15, bit 1 of position 0, and so on up to bit 7 of
                // position 6.
                if (permuted) {
                    v = 0;
                    for (std::uint32_t b = 0; b < 8; ++b)
                        v |= static_cast<std::uint8_t>(plain[(i + b) % kBlock] & (1u << b));
                }
                row[i] = v;
            }
        }
    }
    // plain held key-derived bytes.
    secureWipe(plain, sizeof plain);
}

#if defined(__x86_64__)
namespace {

// permuted[k]: the bits position k feeds after the permutation (output byte
// k - b takes bit b); single[k]: byte k alone (last round, no permutation).
struct RowMasks {
    alignas(16) std::uint8_t permuted[kBlock][kBlock];
    alignas(16) std::uint8_t single[kBlock][kBlock];
};

constexpr RowMasks makeRowMasks() noexcept {
    RowMasks m{};
    for (std::uint32_t k = 0; k < kBlock; ++k) {
        for (std::uint32_t b = 0; b < 8; ++b) {
            // Position k feeds bit b of output byte (k − b) mod 16, the inverse view of
            // buildRows16. For example, k = 2 owns bit 0 of byte 2, bit 1 of byte 1, bit 2 of byte
            // 0, bit 3 of byte 15, and so on to bit 7 of byte 11. Across all k the masks are
            // disjoint and cover every bit.
            m.permuted[k][(k + kBlock - b) % kBlock] |= static_cast<std::uint8_t>(1u << b);
        }
        m.single[k][k] = 0xFF;
    }
    return m;
}

constexpr RowMasks kRowMasks = makeRowMasks();

[[gnu::always_inline]] inline __m128i pick(const __m128i* rows, const __m128i* masks, std::uint64_t word, int byte,
                                           int k) noexcept {
    // This byte of the little-endian word is the state byte at position k and picks one of the
    // round's 256 rows. The aligned load needs the rows 16-byte aligned.
    const std::size_t x = (word >> (8 * byte)) & 0xFFu;
    return _mm_and_si128(_mm_load_si128(rows + x), _mm_load_si128(masks + k));
}

// One substitution of the 16-byte state given as two little-endian words,
// and the permutation after it when `masks` are the permuted ones.
[[gnu::always_inline]] inline __m128i roundRows(const __m128i* rows, const __m128i* masks, std::uint64_t lo,
                                                std::uint64_t hi) noexcept {
    // The ORs form a balanced tree, so the 16 picks do not form one long dependency chain.
    const __m128i a0 = _mm_or_si128(pick(rows, masks, lo, 0, 0), pick(rows, masks, lo, 1, 1));
    const __m128i a1 = _mm_or_si128(pick(rows, masks, lo, 2, 2), pick(rows, masks, lo, 3, 3));
    const __m128i a2 = _mm_or_si128(pick(rows, masks, lo, 4, 4), pick(rows, masks, lo, 5, 5));
    const __m128i a3 = _mm_or_si128(pick(rows, masks, lo, 6, 6), pick(rows, masks, lo, 7, 7));
    const __m128i a4 = _mm_or_si128(pick(rows, masks, hi, 0, 8), pick(rows, masks, hi, 1, 9));
    const __m128i a5 = _mm_or_si128(pick(rows, masks, hi, 2, 10), pick(rows, masks, hi, 3, 11));
    const __m128i a6 = _mm_or_si128(pick(rows, masks, hi, 4, 12), pick(rows, masks, hi, 5, 13));
    const __m128i a7 = _mm_or_si128(pick(rows, masks, hi, 6, 14), pick(rows, masks, hi, 7, 15));
    return _mm_or_si128(_mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3)),
                        _mm_or_si128(_mm_or_si128(a4, a5), _mm_or_si128(a6, a7)));
}

[[gnu::always_inline]] inline __m128i roundRows(const __m128i* rows, const __m128i* masks, __m128i s) noexcept {
    // The vector is split into its low and high eight bytes as two words.
    return roundRows(rows, masks, static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)),
                     static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s))));
}

const __m128i* rowsOfRound(const Fast16Key& key, std::uint32_t r) noexcept {
    return reinterpret_cast<const __m128i*>(key.rows) + std::size_t{r} * kTableSize;
}

const __m128i* masksOfRound(const Fast16Key& key, std::uint32_t r) noexcept {
    // Only the last round takes the single masks, matching buildRows16, which leaves only the last
    // round's rows unpermuted.
    return reinterpret_cast<const __m128i*>(r + 1 < key.rounds ? kRowMasks.permuted : kRowMasks.single);
}

}  // namespace

void encryptRows16(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out) noexcept {
    // The first round reads the input as two words: that is shorter than a
    // vector load and a move to integer registers, and a caller that has just
    // written the block as two words gets its stores forwarded.
    std::uint64_t lo;
    std::uint64_t hi;
    std::memcpy(&lo, in, sizeof lo);
    std::memcpy(&hi, in + sizeof lo, sizeof hi);
    __m128i s = roundRows(rowsOfRound(key, 0), masksOfRound(key, 0), lo, hi);
    for (std::uint32_t r = 1; r < key.rounds; ++r) s = roundRows(rowsOfRound(key, r), masksOfRound(key, r), s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), s);
}

void encryptManyRows16(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept {
    // Four independent blocks per pass keep the load ports busy while each
    // block waits for its own table rows.
    constexpr std::size_t kLanes = 4;
    std::size_t i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        const auto* src = reinterpret_cast<const __m128i*>(in + i * kBlock);
        __m128i s0 = _mm_loadu_si128(src);
        __m128i s1 = _mm_loadu_si128(src + 1);
        __m128i s2 = _mm_loadu_si128(src + 2);
        __m128i s3 = _mm_loadu_si128(src + 3);
        for (std::uint32_t r = 0; r < key.rounds; ++r) {
            const __m128i* rows = rowsOfRound(key, r);
            const __m128i* masks = masksOfRound(key, r);
            s0 = roundRows(rows, masks, s0);
            s1 = roundRows(rows, masks, s1);
            s2 = roundRows(rows, masks, s2);
            s3 = roundRows(rows, masks, s3);
        }
        auto* dst = reinterpret_cast<__m128i*>(out + i * kBlock);
        _mm_storeu_si128(dst, s0);
        _mm_storeu_si128(dst + 1, s1);
        _mm_storeu_si128(dst + 2, s2);
        _mm_storeu_si128(dst + 3, s3);
    }
    // Blocks past the last multiple of four, such as 3 of 11, go one at a time.
    for (; i < count; ++i) encryptRows16(key, in + i * kBlock, out + i * kBlock);
}

void encryptFeedbackRows16(const Fast16Key& key, std::uint8_t reg[16], const std::uint8_t* in, std::uint8_t* out,
                           std::size_t count) noexcept {
    // The register stays in a vector register: no store and reload between
    // one block's last round and the next block's first.
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reg));
    for (std::size_t i = 0; i < count; ++i) {
        s = _mm_xor_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * kBlock)));
        // The XOR result is both the output block and the next block to encrypt. Storing it before
        // the rounds keeps in == out working.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * kBlock), s);
        for (std::uint32_t r = 0; r < key.rounds; ++r) s = roundRows(rowsOfRound(key, r), masksOfRound(key, r), s);
    }
    // reg leaves as the encryption of the last output block, ready for the next call; with count 0
    // it is unchanged.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(reg), s);
}
#endif

}  // namespace tess::diamond2
