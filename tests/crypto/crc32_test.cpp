/*
 * Checks the CRC-32 routines with the reflected polynomial 0xEDB88320, all-ones start and final
 * inversion. The results are compared with fixed check values, with a bit-by-bit reference, and
 * across split and unaligned inputs. crc32 handles a whole buffer in one call, while Crc32
 * accumulates through update calls and ends with finish. crc32Table exposes the lookup table that
 * the fast path uses.
 */
#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace tess {
namespace {

struct CheckValue {
    const char* name;
    std::string_view text;
    std::uint32_t crc;
};

// Parameterised over CheckValue rows, with each row's name used as the test name suffix.
class Crc32CheckValues : public ::testing::TestWithParam<CheckValue> {};

TEST_P(Crc32CheckValues, MatchesIsoHdlc) {
    const CheckValue& c = GetParam();
    EXPECT_EQ(crc32(c.text.data(), c.text.size()), c.crc);
}

// The empty input gives 0 because the all-ones start and the final inversion cancel.
INSTANTIATE_TEST_SUITE_P(KnownAnswers, Crc32CheckValues,
                         ::testing::Values(CheckValue{"digits", "123456789", 0xCBF43926u},
                                           CheckValue{"abc", "abc", 0x352441C2u},
                                           CheckValue{"empty", "", 0x00000000u},
                                           CheckValue{"fox", "The quick brown fox jumps over the lazy dog",
                                                      0x414FA339u}),
                         [](const auto& row) { return std::string(row.param.name); });

// The bit-by-bit definition, independent of any table.
std::uint32_t bitwiseCrc(const std::uint8_t* p, std::size_t n) {
    // For each bit: shift right, and XOR in the polynomial when the bit shifted out was 1. The
    // final ~ undoes the all-ones start.
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int b = 0; b < 8; ++b) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

TEST(Crc32, TableIsTheReflectedPolynomialTable) {
    const std::uint32_t* t = crc32Table();
    for (std::uint32_t i = 0; i < 256; ++i) {
        // table[i] is the register after feeding byte i into a zero register.
        std::uint32_t c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        ASSERT_EQ(t[i], c) << "entry " << i;
    }
}

TEST(Crc32, FastUpdateAgreesWithBitwiseDefinitionAcrossSplits) {
    std::mt19937 gen(7);
    std::vector<std::uint8_t> data(4099);
    for (auto& b : data) b = static_cast<std::uint8_t>(gen());
    // Lengths around the 8-byte stride and odd split points exercise the
    // head, the sliced middle and the tail.
    // 64 bytes and more also take the carry-less multiplication path.
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 79u, 80u, 127u, 128u, 129u, 200u, 4099u}) {
        const std::uint32_t expected = bitwiseCrc(data.data(), len);
        EXPECT_EQ(crc32(data.data(), len), expected) << "length " << len;
        // Splits at 1, 3 and half the length. A split past the length is skipped, so length 0 runs
        // only split 0, an empty update followed by another.
        for (std::size_t split : {std::size_t{1}, std::size_t{3}, len / 2}) {
            if (split > len) continue;
            Crc32 crc;
            crc.update(data.data(), split);
            crc.update(data.data() + split, len - split);
            EXPECT_EQ(crc.finish(), expected) << "length " << len << " split " << split;
        }
    }
}

TEST(Crc32, UnalignedStartGivesSameResult) {
    std::vector<std::uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    // Offsets 1 to 7 make the start pointer miss 8-byte alignment.
    for (std::size_t offset = 1; offset < 8; ++offset)
        EXPECT_EQ(crc32(data.data() + offset, 500), bitwiseCrc(data.data() + offset, 500)) << offset;

}

TEST(Crc32, RegisterStartsAtAllOnes) {
    Crc32 crc;
    EXPECT_EQ(crc.registerValue(), 0xFFFFFFFFu);
    // finish on an untouched register gives ~0xFFFFFFFF = 0, the same as the empty check value.
    EXPECT_EQ(crc.finish(), 0u);
}

}  // namespace
}  // namespace tess
