#include "crypto/digest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "evp_reference.h"

namespace tess {
namespace {

using test::Bytes;
using test::evpDigest;
using test::toBytes;

using Salt = std::array<std::uint8_t, 8>;

struct SaltCase {
    const char* name;
    Salt salt;
    std::size_t length;
};

class SaltString : public ::testing::TestWithParam<SaltCase> {};

TEST_P(SaltString, StopsAtFirstZeroByteOrEight) {
    EXPECT_EQ(saltStringLength(GetParam().salt.data()), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaltString,
                         ::testing::Values(SaltCase{"NoZero", {1, 2, 3, 4, 5, 6, 7, 8}, 8},
                                           SaltCase{"FirstZero", {0, 2, 3, 4, 5, 6, 7, 8}, 0},
                                           SaltCase{"MiddleZero", {9, 9, 9, 0, 5, 0, 7, 8}, 3},
                                           SaltCase{"LastZero", {1, 2, 3, 4, 5, 6, 7, 0}, 7}),
                         [](const auto& row) { return std::string(row.param.name); });

Bytes saltString(const Salt& salt) { return Bytes(salt.begin(), salt.begin() + static_cast<long>(saltStringLength(salt.data()))); }

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes asBytes(const Digest& d) { return Bytes(d.bytes.begin(), d.bytes.begin() + static_cast<long>(d.size)); }

struct VerifierCase {
    const char* name;
    unsigned hashCode;
    Salt iv;
    const char* password;
};

class MemberVerifierTest : public ::testing::TestWithParam<VerifierCase> {};

// The expected value is recomputed from the definition with EVP: MD5 and SHA-1
// over salt string + password, RIPEMD-160 over the salt string alone.
TEST_P(MemberVerifierTest, MatchesDefinition) {
    const VerifierCase& c = GetParam();
    const Bytes salt = saltString(c.iv);
    Bytes expected;
    switch (c.hashCode) {
        case kHashMd5: expected = evpDigest("MD5", concat(salt, toBytes(c.password))); break;
        case kHashSha1: expected = evpDigest("SHA1", concat(salt, toBytes(c.password))); break;
        default: expected = evpDigest("RIPEMD160", salt); break;
    }
    const auto got = memberVerifier(c.hashCode, c.password, c.iv.data());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(asBytes(*got), expected);
    EXPECT_EQ(got->size, c.hashCode == kHashMd5 ? 16u : 20u);
}

constexpr Salt kIv{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr Salt kIvShortSalt{0x41, 0x42, 0x00, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr Salt kIvEmptySalt{0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

INSTANTIATE_TEST_SUITE_P(Cases, MemberVerifierTest,
                         ::testing::Values(VerifierCase{"Md5", kHashMd5, kIv, "secret"},
                                           VerifierCase{"Md5ShortSalt", kHashMd5, kIvShortSalt, "secret"},
                                           VerifierCase{"Md5EmptySalt", kHashMd5, kIvEmptySalt, "secret"},
                                           VerifierCase{"Md5EmptyPassword", kHashMd5, kIv, ""},
                                           VerifierCase{"Sha1", kHashSha1, kIv, "VOLT"},
                                           VerifierCase{"Sha1ShortSalt", kHashSha1, kIvShortSalt, "VOLT"},
                                           VerifierCase{"Ripemd160", kHashRipemd160, kIv, "secret"},
                                           VerifierCase{"Ripemd160EmptySalt", kHashRipemd160, kIvEmptySalt, "x"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MemberVerifier, EmptySaltMd5IsDigestOfPasswordAlone) {
    const auto got = memberVerifier(kHashMd5, "secret", kIvEmptySalt.data());
    ASSERT_TRUE(got);
    EXPECT_EQ(asBytes(*got), evpDigest("MD5", toBytes("secret")));
}

TEST(MemberVerifier, RipemdIgnoresPasswordButMd5AndSha1DoNot) {
    EXPECT_EQ(asBytes(*memberVerifier(kHashRipemd160, "one", kIv.data())),
              asBytes(*memberVerifier(kHashRipemd160, "two", kIv.data())));
    EXPECT_NE(asBytes(*memberVerifier(kHashMd5, "one", kIv.data())),
              asBytes(*memberVerifier(kHashMd5, "two", kIv.data())));
    EXPECT_NE(asBytes(*memberVerifier(kHashSha1, "one", kIv.data())),
              asBytes(*memberVerifier(kHashSha1, "two", kIv.data())));
}

TEST(MemberVerifier, DifferentIvsGiveDifferentVerifiers) {
    EXPECT_NE(asBytes(*memberVerifier(kHashSha1, "pw", kIv.data())),
              asBytes(*memberVerifier(kHashSha1, "pw", kIvShortSalt.data())));
}

TEST(MemberVerifier, HashCodeThreeHasNoVerifier) {
    EXPECT_FALSE(memberVerifier(3, "pw", kIv.data()).has_value());
}

// A stored field: the verifier over the start of 32 filler bytes.
std::array<std::uint8_t, 32> storedField(unsigned hashCode, const char* password, const Salt& iv) {
    std::array<std::uint8_t, 32> field;
    field.fill(0xA5);
    const auto d = memberVerifier(hashCode, password, iv.data());
    std::memcpy(field.data(), d->bytes.data(), d->size);
    return field;
}

TEST(VerifierMatches, ComparesOnlyTheDigestLength) {
    for (unsigned code : {unsigned{kHashMd5}, unsigned{kHashSha1}, unsigned{kHashRipemd160}}) {
        auto field = storedField(code, "pw", kIv);
        EXPECT_TRUE(verifierMatches(code, "pw", kIv.data(), field.data())) << code;
        // The random filler after the digest is never compared.
        const std::size_t size = code == kHashMd5 ? 16 : 20;
        for (std::size_t i = size; i < field.size(); ++i) field[i] ^= 0xFF;
        EXPECT_TRUE(verifierMatches(code, "pw", kIv.data(), field.data())) << code;
        // The last digest byte is compared.
        field[size - 1] ^= 0x01;
        EXPECT_FALSE(verifierMatches(code, "pw", kIv.data(), field.data())) << code;
    }
}

TEST(VerifierMatches, WrongPasswordRejectedExceptForRipemd) {
    const auto md5 = storedField(kHashMd5, "right", kIv);
    const auto sha1 = storedField(kHashSha1, "right", kIv);
    const auto ripemd = storedField(kHashRipemd160, "right", kIv);
    EXPECT_FALSE(verifierMatches(kHashMd5, "wrong", kIv.data(), md5.data()));
    EXPECT_FALSE(verifierMatches(kHashSha1, "wrong", kIv.data(), sha1.data()));
    EXPECT_TRUE(verifierMatches(kHashRipemd160, "wrong", kIv.data(), ripemd.data()));
}

TEST(VerifierMatches, HashCodeThreeNeverMatches) {
    std::array<std::uint8_t, 32> field{};
    EXPECT_FALSE(verifierMatches(3, "", kIvEmptySalt.data(), field.data()));
    const auto ripemd = storedField(kHashRipemd160, "pw", kIv);
    EXPECT_FALSE(verifierMatches(3, "pw", kIv.data(), ripemd.data()));
}

TEST(LockVerifier, IsRipemdOfSaltStringAlone) {
    const Digest d = lockVerifier(kIvShortSalt.data());
    EXPECT_EQ(d.size, 20u);
    EXPECT_EQ(asBytes(d), evpDigest("RIPEMD160", toBytes("AB")));
}

TEST(PasswordDigest, IsRipemdOfPassword) {
    for (const char* pw : {"", "VOLT", "a much longer password with spaces"}) {
        const auto d = passwordDigest(pw);
        EXPECT_EQ(Bytes(d.begin(), d.end()), evpDigest("RIPEMD160", toBytes(pw))) << pw;
    }
}

}  // namespace
}  // namespace tess
