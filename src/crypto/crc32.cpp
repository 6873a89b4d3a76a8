#include "crypto/crc32.h"

#include <array>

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

}  // namespace

const std::uint32_t* crc32Table() noexcept { return kTables[0].data(); }

void Crc32::update(const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint32_t c = reg_;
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
    reg_ = c;
}

std::uint32_t crc32(const void* data, std::size_t size) noexcept {
    Crc32 crc;
    crc.update(data, size);
    return crc.finish();
}

}  // namespace tess
