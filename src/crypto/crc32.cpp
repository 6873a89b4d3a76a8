#include "crypto/crc32.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESS_CRC32_CLMUL 1
#endif

namespace tess {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;
constexpr std::size_t kSlices = 8;

using CrcTables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// Slice 0 is the classic byte table; slice s gives the effect of a byte that
// still has s more zero bytes to pass through, so eight bytes fold in at once.
constexpr CrcTables buildTables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t s = 1; s < kSlices; ++s)
        for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
    return t;
}

constexpr CrcTables kTables = buildTables();

static_assert(kTables[0][1] == 0x77073096u, "reflected CRC-32 table");
static_assert(kTables[0][255] == 0x2D02EF8Du, "reflected CRC-32 table");

inline std::uint32_t loadLe32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t updateSliced(std::uint32_t c, const std::uint8_t* p, std::size_t size) noexcept {
    while (size >= kSlices) {
        const std::uint32_t lo = loadLe32(p) ^ c;
        const std::uint32_t hi = loadLe32(p + 4);
        c = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
            kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
            kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
        p += kSlices;
        size -= kSlices;
    }
    while (size--) c = kTables[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    return c;
}

#ifdef TESS_CRC32_CLMUL
// Carry-less multiplication folding (Intel, "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"), constants for the reflected polynomial. Four
// 128-bit lanes are folded 64 bytes ahead, then into one lane, then reduced to
// 32 bits with Barrett's method. Takes and returns the raw register; `size`
// must be a multiple of 16 and at least 64. Table-driven CRC of the member
// bytes otherwise costs a tenth of a Blowfish stream's time.
constexpr std::size_t kClmulMinimum = 64;

#define TESS_CLMUL_TARGET __attribute__((target("pclmul,sse2")))

TESS_CLMUL_TARGET inline __m128i load128(const std::uint8_t* q) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// Folds lane x forward with the constant pair k and adds the data d.
TESS_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i d) noexcept {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), d);
}

TESS_CLMUL_TARGET std::uint32_t updateClmul(std::uint32_t crc, const std::uint8_t* p, std::size_t size) noexcept {
    const __m128i k1k2 = _mm_set_epi64x(0x01C6E41596, 0x0154442BD4);
    const __m128i k3k4 = _mm_set_epi64x(0x00CCAA009E, 0x01751997D0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163CD6124);
    const __m128i poly = _mm_set_epi64x(0x01F7011641, 0x01DB710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);

    __m128i x1 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = load128(p + 16);
    __m128i x3 = load128(p + 32);
    __m128i x4 = load128(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = fold(x1, k1k2, load128(p));
        x2 = fold(x2, k1k2, load128(p + 16));
        x3 = fold(x3, k1k2, load128(p + 32));
        x4 = fold(x4, k1k2, load128(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = fold(x1, k3k4, load128(p));

    // 128 -> 64 bits.
    __m128i t = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), t);
    // 64 -> 32 bits.
    t = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00), t);
    // Barrett reduction.
    t = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
    x1 = _mm_xor_si128(x1, t);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool haveClmul() noexcept {
    static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return have;
}
#undef TESS_CLMUL_TARGET
#endif

}  // namespace

const std::uint32_t* crc32Table() noexcept { return kTables[0].data(); }

void Crc32::update(const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
#ifdef TESS_CRC32_CLMUL
    if (size >= kClmulMinimum && haveClmul()) {
        const std::size_t bulk = size & ~std::size_t{15};
        reg_ = updateClmul(reg_, p, bulk);
        p += bulk;
        size -= bulk;
    }
#endif
    reg_ = updateSliced(reg_, p, size);
}

std::uint32_t crc32(const void* data, std::size_t size) noexcept {
    Crc32 crc;
    crc.update(data, size);
    return crc.finish();
}

}  // namespace tess
