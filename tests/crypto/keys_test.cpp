#include "crypto/keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crypto/digest.h"
#include "evp_reference.h"
#include "member_files.h"
#include "support/secret_memory.h"

namespace tess {
namespace {

using test::Bytes;
using test::Op;

constexpr std::uint8_t kIv[8] = {9, 8, 7, 6, 5, 4, 3, 2};

Bytes sample() {
    Bytes b(300);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return b;
}

// Encrypts the sample under `password` with an independently keyed set and
// reports whether `keys` decrypts it back to the same CRC.
bool decryptsLike(const KeySet& keys, Cipher cipher, const char* password) {
    KeySet reference;
    reference.deriveAll(password);
    const auto enc = test::runMemberOp(Op::Encrypt, reference, cipher, sample(), kIv);
    return test::runCheck(keys, cipher, enc.bytes, kIv) == enc.crc;
}

TEST(KeySet, AddingWithoutACipherIsAnErrorValue) {
    KeySet keys;
    keys.deriveAll("before");
    const Result<void> derived = keys.derive(KeyPurpose::ForAdding, "x", std::nullopt);
    ASSERT_FALSE(derived.ok());
    EXPECT_EQ(derived.error().code, ErrorCode::NoCipher);
    EXPECT_EQ(keys.password(), "before");
    EXPECT_TRUE(keys.derive(KeyPurpose::ForExisting, "x", std::nullopt).ok());
    EXPECT_TRUE(decryptsLike(keys, Cipher::Des, "x"));
}

TEST(KeySet, ReleaseDiamond2DropsTheTables) {
    KeySet keys;
    keys.deriveAll("pw");
    EXPECT_TRUE(keys.diamond2().keyed());
    keys.releaseDiamond2();
    EXPECT_FALSE(keys.diamond2().keyed());
}

// --- Lock key and name scrambling --------------------------------------------

// The key schedules and the Diamond2 tables are key material: in memory
// that core dumps leave out.
TEST(KeySet, KeyMaterialIsLeftOutOfCoreDumps) {
    KeySet keys;
    keys.deriveAll("password");
    EXPECT_TRUE(test::leftOutOfCoreDumps(&keys.impl()));
    EXPECT_TRUE(test::leftOutOfCoreDumps(keys.diamond2().forwardTable(0, 0)));
    EXPECT_TRUE(test::leftOutOfCoreDumps(keys.password().data()));
}

TEST(LockKey, SettingItMarksItEntered) {
    KeySet keys;
    EXPECT_FALSE(keys.lockKeyEntered());
    keys.setLockKey("lock");
    EXPECT_TRUE(keys.lockKeyEntered());
    keys.forgetLockKeyEntered();
    EXPECT_FALSE(keys.lockKeyEntered());
}

// Scrambling is the Blowfish feedback stream under the lock key: the first
// 8 bytes XOR the IV, the rest standard CFB-64 from the first output block.
TEST(LockKey, ScramblingIsBlowfishFeedbackUnderLockKey) {
    KeySet keys;
    keys.deriveAll("member password");
    keys.setLockKey("lock key");
    std::string name = "\\DOCS\\A FAIRLY LONG REPORT NAME.TXT";
    Bytes bytes(name.begin(), name.end());
    keys.scrambleName(bytes.data(), bytes.size(), kIv);

    Bytes expected(name.begin(), name.begin() + 8);
    for (int i = 0; i < 8; ++i) expected[static_cast<std::size_t>(i)] ^= kIv[i];
    const Bytes rest =
        test::evpCipher("BF-CFB", test::toBytes("lock key"), expected, Bytes(name.begin() + 8, name.end()), true);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(bytes, expected);

    keys.unscrambleName(bytes.data(), bytes.size(), kIv);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), name);
}

TEST(LockKey, EachStringStartsFromAFreshRegister) {
    KeySet keys;
    keys.setLockKey("k");
    std::string a = "SAME STRING 1234", b = a;
    keys.scrambleName(reinterpret_cast<std::uint8_t*>(a.data()), a.size(), kIv);
    keys.scrambleName(reinterpret_cast<std::uint8_t*>(b.data()), b.size(), kIv);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, "SAME STRING 1234");
}

TEST(LockKey, DifferentLockKeysScrambleDifferently) {
    KeySet one, two;
    one.setLockKey("one");
    two.setLockKey("two");
    std::string a = "0123456789ABCDEF", b = a;
    one.scrambleName(reinterpret_cast<std::uint8_t*>(a.data()), a.size(), kIv);
    two.scrambleName(reinterpret_cast<std::uint8_t*>(b.data()), b.size(), kIv);
    // The first 8 bytes depend only on the IV; the rest on the key.
    EXPECT_EQ(a.substr(0, 8), b.substr(0, 8));
    EXPECT_NE(a.substr(8), b.substr(8));
}

}  // namespace
}  // namespace tess
