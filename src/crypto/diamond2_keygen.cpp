#include "crypto/diamond2_keygen.h"

#include <array>
#include <cstring>

#include "platform/secret.h"

namespace tess::diamond2 {
namespace {

// The generator must not depend on anything a caller could release, so it
// carries its own copy of the reflected CRC-32 table.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// From this pass on a too-large draw is folded back into range, which bounds
// the number of passes.
constexpr unsigned kFoldAfterPass = 97;

}  // namespace

KeyGenerator::KeyGenerator(const std::uint8_t* key, std::uint32_t keyLength) noexcept
    : key_(key), keyLength_(keyLength) {}

KeyGenerator::~KeyGenerator() {
    secureWipe(&accumulator_, sizeof accumulator_);
    secureWipe(&keyIndex_, sizeof keyIndex_);
}

void KeyGenerator::mix(std::uint8_t byte) noexcept {
    accumulator_ = kCrcTable[(accumulator_ ^ byte) & 0xFFu] ^ (accumulator_ >> 8);
}

std::uint32_t KeyGenerator::draw(std::uint32_t maxValue, const std::uint8_t* map) noexcept {
    if (maxValue == 0) return 0;
    std::uint32_t mask = maxValue;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    for (unsigned pass = 1;; ++pass) {
        std::uint8_t byte = key_[keyIndex_];
        if (map) byte = map[byte];
        mix(byte);
        ++keyIndex_;
        // `>=` so that a zero-length key wraps after every byte.
        if (keyIndex_ >= keyLength_) {
            keyIndex_ = 0;
            mix(static_cast<std::uint8_t>(keyLength_ & 0xFFu));
            mix(static_cast<std::uint8_t>((keyLength_ >> 8) & 0xFFu));
        }
        std::uint32_t r = accumulator_ & mask;
        if (pass > kFoldAfterPass && r > maxValue) r -= maxValue;
        if (r <= maxValue) return r;
    }
}

void buildTable(KeyGenerator& generator, const std::uint8_t* map, std::uint8_t* table) noexcept {
    // The free slots in ascending order: the pos-th free slot is freeSlots[pos].
    std::array<std::uint8_t, kTableSize> freeSlots;
    for (std::uint32_t i = 0; i < kTableSize; ++i) freeSlots[i] = static_cast<std::uint8_t>(i);
    std::uint32_t freeCount = kTableSize;
    for (std::uint32_t value = kTableSize; value-- > 0;) {
        const std::uint32_t pos = generator.draw(value, map);
        table[freeSlots[pos]] = static_cast<std::uint8_t>(value);
        std::memmove(&freeSlots[pos], &freeSlots[pos + 1], freeCount - pos - 1);
        --freeCount;
    }
    secureWipe(freeSlots.data(), freeSlots.size());
}

}  // namespace tess::diamond2
