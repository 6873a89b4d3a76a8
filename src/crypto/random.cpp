/*
 * Produces the pseudo-random words behind IVs and salts. The seed comes from the kernel's
 * getrandom or, failing that, from /dev/urandom. reseed lays out the 624-word state, and next
 * regenerates the whole state once it has been used up before tempering one word. fill and newIv
 * spend one full output per byte.
 */
#include "crypto/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tess {
namespace {

constexpr std::size_t kStateSize = 624;
constexpr std::size_t kShift = 397;
constexpr std::uint32_t kMatrixA = 0x9908B0DFu;
constexpr std::uint32_t kUpperMask = 0x80000000u;
constexpr std::uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr std::uint32_t kInitMultiplier = 69069u;

bool readUrandom(std::uint32_t& seed) {
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    if (!f) return false;
    const bool ok = std::fread(&seed, sizeof seed, 1, f) == 1;
    std::fclose(f);
    return ok;
}

}  // namespace

// Interrupted calls are retried. Any other error or a short read falls back to /dev/urandom, and
// if that also fails a system_error carries errno, or EIO when errno is zero.
std::uint32_t osRandomSeed() {
    std::uint32_t seed = 0;
    for (;;) {
        const ssize_t got = getrandom(&seed, sizeof seed, 0);
        if (got == static_cast<ssize_t>(sizeof seed)) return seed;
        if (got < 0 && errno == EINTR) continue;
        break;  // ENOSYS on old kernels, or a short read
    }
    if (readUrandom(seed)) return seed;
    throw std::system_error(errno ? errno : EIO, std::generic_category(), "no operating-system random source");
}

RandomSource::RandomSource() { reseed(osRandomSeed()); }

void RandomSource::reseed(std::uint32_t seed) {
    // Not std::mt19937's initialisation: archives rely on this simpler one.
    state_[0] = seed;
    // Products wrap modulo 2^32. For example, seed 1 gives word 1 = 69069 and word 2 = 69069 *
    // 69069 mod 2^32 = 475559465.
    for (std::size_t i = 1; i < kStateSize; ++i) state_[i] = kInitMultiplier * state_[i - 1];
    // An exhausted index makes the first next() regenerate the state before any output.
    index_ = kStateSize;
}

std::uint32_t RandomSource::next() noexcept {
    if (index_ >= kStateSize) {
        for (std::size_t i = 0; i < kStateSize; ++i) {
            // The twist runs in place: indices wrap around the state, so late words mix with words
            // already regenerated in this pass.
            const std::uint32_t y = (state_[i] & kUpperMask) | (state_[(i + 1) % kStateSize] & kLowerMask);
            state_[i] = state_[(i + kShift) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
        }
        index_ = 0;
    }
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

void RandomSource::fill(std::uint8_t* out, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) out[i] = nextByte();
}

std::array<std::uint8_t, 8> RandomSource::newIv() noexcept {
    std::array<std::uint8_t, 8> iv{};
    fill(iv.data(), iv.size());
    return iv;
}

}  // namespace tess
