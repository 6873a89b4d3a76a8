/*
 * Tests the password digests behind stored verifiers against OpenSSL EVP results computed from
 * their definitions. An 8-byte IV supplies a salt string cut at its first zero byte, and
 * memberVerifier hashes that salt with or without the password depending on the hash.
 * verifierMatches compares only the digest's length of a stored 32-byte field, while lockVerifier
 * and passwordDigest are each RIPEMD-160 of a single input.
 */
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

// saltStringLength counts the bytes before the first zero, up to 8 when there is none. MiddleZero
// gives 3 because the later zero at index 5 is never reached.
TEST_P(SaltString, StopsAtFirstZeroByteOrEight) {
    EXPECT_EQ(saltStringLength(GetParam().salt.data()), GetParam().length);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaltString,
                         ::testing::Values(SaltCase{"NoZero", {1, 2, 3, 4, 5, 6, 7, 8}, 8},
                                           SaltCase{"FirstZero", {0, 2, 3, 4, 5, 6, 7, 8}, 0},
                                           SaltCase{"MiddleZero", {9, 9, 9, 0, 5, 0, 7, 8}, 3},
                                           SaltCase{"LastZero", {1, 2, 3, 4, 5, 6, 7, 0}, 7}),
                         [](const auto& row) { return std::string(row.param.name); });

// Builds the same salt string the code under test hashes; kIvShortSalt, for example, gives its
// first two bytes.
Bytes saltString(const Salt& salt) {
    return Bytes(salt.begin(), salt.begin() + static_cast<long>(saltStringLength(salt.data())));
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Only the first size bytes of the fixed buffer hold the digest.
Bytes asBytes(const Digest& d) { return Bytes(d.bytes.begin(), d.bytes.begin() + static_cast<long>(d.size)); }

struct VerifierCase {
    const char* name;
    Hash hash;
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
    switch (c.hash) {
        case Hash::Md5:
            expected = evpDigest("MD5", concat(salt, toBytes(c.password)));
            break;
        case Hash::Sha1:
            expected = evpDigest("SHA1", concat(salt, toBytes(c.password)));
            break;
        case Hash::Ripemd160:
            expected = evpDigest("RIPEMD160", salt);
            break;
    }
    const Digest got = memberVerifier(c.hash, c.password, c.iv.data());
    EXPECT_EQ(asBytes(got), expected);
    // MD5 yields 16 bytes, while SHA-1 and RIPEMD-160 yield 20.
    EXPECT_EQ(got.size, c.hash == Hash::Md5 ? 16u : 20u);
}

constexpr Salt kIv{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr Salt kIvShortSalt{0x41, 0x42, 0x00, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr Salt kIvEmptySalt{0x00, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

INSTANTIATE_TEST_SUITE_P(Cases, MemberVerifierTest,
                         ::testing::Values(VerifierCase{"Md5", Hash::Md5, kIv, "secret"},
                                           VerifierCase{"Md5ShortSalt", Hash::Md5, kIvShortSalt, "secret"},
                                           VerifierCase{"Md5EmptySalt", Hash::Md5, kIvEmptySalt, "secret"},
                                           VerifierCase{"Md5EmptyPassword", Hash::Md5, kIv, ""},
                                           VerifierCase{"Sha1", Hash::Sha1, kIv, "VOLT"},
                                           VerifierCase{"Sha1ShortSalt", Hash::Sha1, kIvShortSalt, "VOLT"},
                                           VerifierCase{"Ripemd160", Hash::Ripemd160, kIv, "secret"},
                                           VerifierCase{"Ripemd160EmptySalt", Hash::Ripemd160, kIvEmptySalt, "x"}),
                         [](const auto& row) { return std::string(row.param.name); });

// With a zero first IV byte the salt string is empty, leaving MD5 of the password alone.
TEST(MemberVerifier, EmptySaltMd5IsDigestOfPasswordAlone) {
    const Digest got = memberVerifier(Hash::Md5, "secret", kIvEmptySalt.data());
    EXPECT_EQ(asBytes(got), evpDigest("MD5", toBytes("secret")));
}

// RIPEMD-160 reads only the salt, so any password gives the same verifier.
TEST(MemberVerifier, RipemdIgnoresPasswordButMd5AndSha1DoNot) {
    EXPECT_EQ(asBytes(memberVerifier(Hash::Ripemd160, "one", kIv.data())),
              asBytes(memberVerifier(Hash::Ripemd160, "two", kIv.data())));
    EXPECT_NE(asBytes(memberVerifier(Hash::Md5, "one", kIv.data())),
              asBytes(memberVerifier(Hash::Md5, "two", kIv.data())));
    EXPECT_NE(asBytes(memberVerifier(Hash::Sha1, "one", kIv.data())),
              asBytes(memberVerifier(Hash::Sha1, "two", kIv.data())));
}

// kIv and kIvShortSalt give different salt strings, so the SHA-1 verifiers differ for the same
// password.
TEST(MemberVerifier, DifferentIvsGiveDifferentVerifiers) {
    EXPECT_NE(asBytes(memberVerifier(Hash::Sha1, "pw", kIv.data())),
              asBytes(memberVerifier(Hash::Sha1, "pw", kIvShortSalt.data())));
}

// A stored field: the verifier over the start of 32 filler bytes.
std::array<std::uint8_t, 32> storedField(Hash hash, const char* password, const Salt& iv) {
    // The 0xA5 filler marks the bytes after the digest: 16..31 for MD5, and 20..31 for the other
    // hashes.
    std::array<std::uint8_t, 32> field;
    field.fill(0xA5);
    const Digest d = memberVerifier(hash, password, iv.data());
    std::memcpy(field.data(), d.bytes.data(), d.size);
    return field;
}

TEST(VerifierMatches, ComparesOnlyTheDigestLength) {
    // For every hash, a fresh field matches, flipping all the filler still matches, and flipping
    // the last digest byte does not.
    for (const Hash code : kHashes) {
        auto field = storedField(code, "pw", kIv);
        EXPECT_TRUE(verifierMatches(code, "pw", kIv.data(), field.data())) << static_cast<int>(code);
        // The random filler after the digest is never compared.
        const std::size_t size = code == Hash::Md5 ? 16 : 20;
        for (std::size_t i = size; i < field.size(); ++i) field[i] ^= 0xFF;
        EXPECT_TRUE(verifierMatches(code, "pw", kIv.data(), field.data())) << static_cast<int>(code);
        // The last digest byte is compared.
        field[size - 1] ^= 0x01;
        EXPECT_FALSE(verifierMatches(code, "pw", kIv.data(), field.data())) << static_cast<int>(code);
    }
}

TEST(VerifierMatches, WrongPasswordRejectedExceptForRipemd) {
    const auto md5 = storedField(Hash::Md5, "right", kIv);
    const auto sha1 = storedField(Hash::Sha1, "right", kIv);
    const auto ripemd = storedField(Hash::Ripemd160, "right", kIv);
    EXPECT_FALSE(verifierMatches(Hash::Md5, "wrong", kIv.data(), md5.data()));
    EXPECT_FALSE(verifierMatches(Hash::Sha1, "wrong", kIv.data(), sha1.data()));
    // A RIPEMD-160 field matches any password, since its verifier never hashes the password.
    EXPECT_TRUE(verifierMatches(Hash::Ripemd160, "wrong", kIv.data(), ripemd.data()));
}

TEST(LockVerifier, IsRipemdOfSaltStringAlone) {
    // kIvShortSalt's salt string is the two bytes before its zero, the same bytes as the text
    // "AB".
    const Digest d = lockVerifier(kIvShortSalt.data());
    EXPECT_EQ(d.size, 20u);
    EXPECT_EQ(asBytes(d), evpDigest("RIPEMD160", toBytes("AB")));
}

TEST(PasswordDigest, IsRipemdOfPassword) {
    // Includes the empty password, whose digest is RIPEMD-160 of no bytes.
    for (const char* pw : {"", "VOLT", "a much longer password with spaces"}) {
        const auto d = passwordDigest(pw);
        EXPECT_EQ(Bytes(d.begin(), d.end()), evpDigest("RIPEMD160", toBytes(pw))) << pw;
    }
}

}  // namespace
}  // namespace tess
