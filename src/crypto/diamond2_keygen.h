#pragma once
// The Diamond2 key generator and table builder. Kept in its own header so the
// tests can watch the generator state directly.
#include <cstdint>

namespace tess::diamond2 {

constexpr std::uint32_t kTableSize = 256;

// Key-driven pseudo-random source: a CRC-32 register fed with the key bytes
// (optionally mapped through the previous table) and the key length at every
// wrap of the key index.
class KeyGenerator {
public:
    // `key` must stay valid while drawing; key[0] is read even when keyLength is 0.
    KeyGenerator(const std::uint8_t* key, std::uint32_t keyLength) noexcept;
    ~KeyGenerator();
    KeyGenerator(const KeyGenerator&) = delete;
    KeyGenerator& operator=(const KeyGenerator&) = delete;

    // A number in 0..maxValue. maxValue 0 returns 0 without touching the state.
    std::uint32_t draw(std::uint32_t maxValue, const std::uint8_t* map) noexcept;

    [[nodiscard]] std::uint32_t keyIndex() const noexcept { return keyIndex_; }
    [[nodiscard]] std::uint32_t accumulator() const noexcept { return accumulator_; }

private:
    void mix(std::uint8_t byte) noexcept;

    const std::uint8_t* key_;
    std::uint32_t keyLength_;
    std::uint32_t keyIndex_ = 0;
    std::uint32_t accumulator_ = 0xFFFFFFFFu;
};

// Fills `table` (256 bytes) with a key-dependent permutation of 0..255: values
// 255 down to 0 each go into the drawn free slot. `map` may be null.
void buildTable(KeyGenerator& generator, const std::uint8_t* map, std::uint8_t* table) noexcept;

}  // namespace tess::diamond2
