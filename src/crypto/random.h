#pragma once
// The random source of member IVs, verifier filler and lock salts: MT19937 with
// the standard tempering, state word i = 69069 * word i-1.
#include <array>
#include <cstddef>
#include <cstdint>

namespace tess {

// A 32-bit seed from the operating system's random source.
std::uint32_t osRandomSeed();

class RandomSource {
public:
    RandomSource();  // seeded from osRandomSeed()
    explicit RandomSource(std::uint32_t seed) { reseed(seed); }

    void reseed(std::uint32_t seed);
    std::uint32_t next() noexcept;
    // Each byte is the low byte of one 32-bit output.
    std::uint8_t nextByte() noexcept { return static_cast<std::uint8_t>(next() & 0xFFu); }
    void fill(std::uint8_t* out, std::size_t count) noexcept;
    std::array<std::uint8_t, 8> newIv() noexcept;

private:
    std::array<std::uint32_t, 624> state_{};
    std::size_t index_ = 624;
};

}  // namespace tess
