#include "crypto/random.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace tess {
namespace {

// std::mt19937 loaded with our initial state (word i = 69069 * word i-1)
// through its textual state: an independent twist and tempering.
std::mt19937 referenceEngine(std::uint32_t seed) {
    std::ostringstream state;
    std::uint32_t w = seed;
    for (int i = 0; i < 624; ++i) {
        state << w << ' ';
        w *= 69069u;
    }
    state << 624;  // position: the next output twists first
    std::mt19937 engine;
    std::istringstream in(state.str());
    in >> engine;
    return engine;
}

TEST(RandomSource, MatchesStandardTwisterFromItsOwnInitialState) {
    for (std::uint32_t seed : {0u, 1u, 0x5EED1234u, 0xFFFFFFFFu}) {
        std::mt19937 ref = referenceEngine(seed);
        RandomSource rs(seed);
        // Past one full twist of 624 words.
        for (int i = 0; i < 1500; ++i) ASSERT_EQ(rs.next(), ref()) << "seed " << seed << " output " << i;
    }
}

TEST(RandomSource, InitialisationDiffersFromStdSeed) {
    // Guards against falling back to std::mt19937's own seeding.
    std::mt19937 std(1234);
    RandomSource rs(1234);
    EXPECT_NE(rs.next(), std());
}

TEST(RandomSource, BytesAreLowBytesOfOutputs) {
    std::mt19937 ref = referenceEngine(99);
    RandomSource rs(99);
    std::uint8_t buf[40];
    rs.fill(buf, sizeof buf);
    for (std::uint8_t b : buf) EXPECT_EQ(b, static_cast<std::uint8_t>(ref() & 0xFF));
    const auto iv = rs.newIv();
    for (std::uint8_t b : iv) EXPECT_EQ(b, static_cast<std::uint8_t>(ref() & 0xFF));
}

TEST(RandomSource, ReseedRestartsTheSequence) {
    RandomSource rs(42);
    const auto first = rs.newIv();
    rs.newIv();
    rs.reseed(42);
    EXPECT_EQ(rs.newIv(), first);
}

TEST(RandomSource, DefaultSeedComesFromTheOperatingSystem) {
    // Two sources made in the same instant must not draw the same IVs (the
    // chance of a 32-bit seed collision is negligible).
    RandomSource a;
    RandomSource b;
    EXPECT_NE(a.newIv(), b.newIv());
    EXPECT_NE(osRandomSeed(), osRandomSeed());
}

}  // namespace
}  // namespace tess
