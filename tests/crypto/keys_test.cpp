#include "crypto/keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "crypto/digest.h"
#include "evp_reference.h"
#include "member_files.h"
#include "support/scripted_ui.h"

namespace tess {
namespace {

using test::Bytes;
using test::Op;
using test::ScriptedUi;

constexpr std::uint8_t kIv[8] = {9, 8, 7, 6, 5, 4, 3, 2};

Bytes sample() {
    Bytes b(300);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 1);
    return b;
}

// Encrypts the sample under `password` with an independently keyed set and
// reports whether `keys` decrypts it back to the same CRC.
bool decryptsLike(const KeySet& keys, unsigned cipher, const char* password) {
    KeySet reference;
    reference.deriveAll(password);
    const auto enc = test::runMemberOp(Op::Encrypt, reference, cipher, sample(), kIv);
    return test::runCheck(keys, cipher, enc.bytes, kIv) == enc.crc;
}

// Dialog answers.
test::PasswordAnswer ok(std::string password) {
    test::PasswordAnswer a;
    a.password = std::move(password);
    return a;
}
test::PasswordAnswer okMismatched(std::string password, std::string confirmation) {
    test::PasswordAnswer a = ok(std::move(password));
    a.confirmation = std::move(confirmation);
    return a;
}
test::PasswordAnswer okRemembered(std::string password) {
    test::PasswordAnswer a = ok(std::move(password));
    a.remember = true;
    return a;
}
test::PasswordAnswer cancel() {
    test::PasswordAnswer a;
    a.ok = false;
    return a;
}

class SetUpKeys : public ::testing::Test {
protected:
    bool run(KeyPurpose purpose = KeyPurpose::ForExisting) { return keys.setUp(purpose, record, defaults, ui); }

    ScriptedUi ui;
    PasswordRecord record;
    KeySetupDefaults defaults;
    KeySet keys;
};

TEST_F(SetUpKeys, EmptyPasswordOpensWithDefaultPasswordInBothEntries) {
    ui.passwords.push_back(ok("VOLT"));
    ASSERT_TRUE(run());
    ASSERT_EQ(ui.passwordPrompts.size(), 1u);
    EXPECT_EQ(ui.passwordPrompts[0].password.view(), "VOLT");
    EXPECT_EQ(ui.passwordPrompts[0].confirmation.view(), "VOLT");
    EXPECT_EQ(keys.password(), "VOLT");
}

TEST_F(SetUpKeys, DefaultPasswordIsASetting) {
    defaults.defaultPassword = std::string_view("Tessera");
    ui.passwords.push_back(ok("Tessera"));
    ASSERT_TRUE(run());
    EXPECT_EQ(ui.passwordPrompts[0].password.view(), "Tessera");
    EXPECT_EQ(ui.passwordPrompts[0].confirmation.view(), "Tessera");
}

TEST_F(SetUpKeys, LaterPromptShowsThePasswordLastTyped) {
    ui.passwords.push_back(ok("first"));
    ui.passwords.push_back(ok("first"));
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    EXPECT_EQ(ui.passwordPrompts[1].password.view(), "first");
}

struct PresetCase {
    const char* name;
    int defaultCipher;
    int defaultHash;
    std::array<std::uint32_t, 4> ciphers;  // diamond2, blowfish, cast128, des
    std::array<std::uint32_t, 3> hashes;   // md5, sha1, ripemd160
};

class Presets : public SetUpKeys, public ::testing::WithParamInterface<PresetCase> {};

// The radios open at the configured defaults, whatever an earlier prompt chose.
TEST_P(Presets, RadiosFollowTheSettings) {
    const PresetCase& c = GetParam();
    record.blowfish = 1;  // an earlier choice
    record.sha1 = 1;
    defaults.defaultCipher = c.defaultCipher;
    defaults.defaultHash = c.defaultHash;
    ui.passwords.push_back(ok("VOLT"));
    ASSERT_TRUE(run());
    const PasswordRecord& shown = ui.passwordPrompts.at(0);
    EXPECT_EQ((std::array{shown.diamond2, shown.blowfish, shown.cast128, shown.des}), c.ciphers);
    EXPECT_EQ((std::array{shown.md5, shown.sha1, shown.ripemd160}), c.hashes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Presets,
    ::testing::Values(PresetCase{"Diamond2Md5", 1, 1, {1, 0, 0, 0}, {1, 0, 0}},
                      PresetCase{"BlowfishRipemd", 2, 3, {0, 1, 0, 0}, {0, 0, 1}},
                      PresetCase{"Cast128Sha1", 3, 2, {0, 0, 1, 0}, {0, 1, 0}},
                      PresetCase{"DesMd5", 4, 1, {0, 0, 0, 1}, {1, 0, 0}},
                      PresetCase{"BadCipherKeepsEarlierChoice", 0, 1, {0, 1, 0, 0}, {1, 0, 0}},
                      PresetCase{"BadHashKeepsEarlierChoice", 1, 4, {1, 0, 0, 0}, {0, 1, 0}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SetUpKeys, BadDefaultCipherShowsAlgoNumberAndGoesOn) {
    defaults.defaultCipher = 7;
    defaults.defaultHash = 9;
    ui.passwords.push_back(ok("VOLT"));
    EXPECT_TRUE(run());
    ASSERT_EQ(ui.messages.size(), 1u);  // nothing for the hash
    EXPECT_EQ(ui.messages[0].text, "algo number: 7");
    EXPECT_EQ(ui.messages[0].caption, std::string(kApplicationName));
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(ui.log.front(), "message:Tessarine:algo number: 7");  // before the dialog
}

TEST_F(SetUpKeys, CancelReturnsFalseAndDerivesNothing) {
    keys.deriveAll("before");
    ui.passwords.push_back(cancel());
    EXPECT_FALSE(run());
    EXPECT_EQ(keys.password(), "before");
    EXPECT_TRUE(decryptsLike(keys, kCipherBlowfish, "before"));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SetUpKeys, MismatchShowsConfirmationAndDerivesNothing) {
    keys.deriveAll("before");
    ui.passwords.push_back(okMismatched("Secret", "secret"));
    EXPECT_FALSE(run());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Passwords do not Match");
    EXPECT_EQ(ui.messages[0].text, "secret");
    EXPECT_EQ(keys.password(), "before");
    // The record keeps what was typed.
    EXPECT_EQ(record.password.view(), "Secret");
}

TEST_F(SetUpKeys, RememberedPasswordSkipsTheDialog) {
    ui.passwords.push_back(okRemembered("kept"));
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    ASSERT_TRUE(run(KeyPurpose::ForAdding));
    EXPECT_EQ(ui.passwordPrompts.size(), 1u);
    EXPECT_EQ(keys.password(), "kept");
    EXPECT_TRUE(decryptsLike(keys, kCipherDes, "kept"));
}

TEST_F(SetUpKeys, ClearedEntriesMatchAndDefaultReturnsNextTime) {
    ui.passwords.push_back(ok(""));
    ui.passwords.push_back(ok("VOLT"));
    ASSERT_TRUE(run());
    EXPECT_EQ(keys.password(), "");
    ASSERT_TRUE(run());
    EXPECT_EQ(ui.passwordPrompts[1].password.view(), "VOLT");
}

TEST_F(SetUpKeys, ForExistingDerivesAllFourEvenWithCastDefault) {
    defaults.defaultCipher = 3;
    ui.passwords.push_back(ok("all four"));
    ASSERT_TRUE(run(KeyPurpose::ForExisting));
    for (unsigned c : {kCipherDiamond2, kCipherBlowfish, kCipherCast128, kCipherDes})
        EXPECT_TRUE(decryptsLike(keys, c, "all four")) << c;
}

class ForAdding : public SetUpKeys, public ::testing::WithParamInterface<int> {};

// Adding derives the chosen cipher's key (and only that one).
TEST_P(ForAdding, DerivesTheChosenCipher) {
    const int setting = GetParam();
    const auto chosen = static_cast<unsigned>(setting - 1);
    defaults.defaultCipher = setting;
    ui.passwords.push_back(ok("adding"));
    ASSERT_TRUE(run(KeyPurpose::ForAdding));
    EXPECT_EQ(KeySet::chosenCipher(record), static_cast<int>(chosen));
    for (unsigned c : {kCipherDiamond2, kCipherBlowfish, kCipherCast128, kCipherDes}) {
        if (c == kCipherDiamond2 && c != chosen) {
            EXPECT_FALSE(keys.diamond2().keyed());
            continue;
        }
        EXPECT_EQ(decryptsLike(keys, c, "adding"), c == chosen) << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ForAdding, ::testing::Values(1, 2, 3, 4));

TEST_F(SetUpKeys, ForAddingWithNoCipherIsFatal) {
    defaults.defaultCipher = 0;
    ui.passwords.push_back(ok("x"));
    try {
        run(KeyPurpose::ForAdding);
        FAIL() << "expected the program to end";
    } catch (const test::ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].text, "unable to determine cipher");
    EXPECT_EQ(ui.messages[1].caption, "FATAL ERROR");
}

TEST_F(SetUpKeys, ForExistingWithNoCipherIsFine) {
    defaults.defaultCipher = 0;
    ui.passwords.push_back(ok("x"));
    EXPECT_TRUE(run(KeyPurpose::ForExisting));
}

TEST_F(SetUpKeys, PasswordLongerThanTheFormatAllowsIsRefused) {
    const std::string longest(kMaxPasswordLength, 'p');
    ui.passwords.push_back(okRemembered(longest + "q"));
    ui.passwords.push_back(ok(longest));
    EXPECT_FALSE(run());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "ERROR");
    EXPECT_EQ(record.remember, 0u);  // asks again rather than failing for the rest of the run
    EXPECT_TRUE(run());
    EXPECT_EQ(keys.password(), longest);
}

TEST(KeySet, ChosenCodesFollowTheFlags) {
    PasswordRecord r;
    EXPECT_EQ(KeySet::chosenCipher(r), -1);
    EXPECT_EQ(KeySet::chosenHash(r), -1);
    r.des = 1;
    r.sha1 = 1;
    EXPECT_EQ(KeySet::chosenCipher(r), kCipherDes);
    EXPECT_EQ(KeySet::chosenHash(r), kHashSha1);
    r.ripemd160 = 1;
    r.sha1 = 0;
    EXPECT_EQ(KeySet::chosenHash(r), kHashRipemd160);
}

TEST(KeySet, ReleaseDiamond2DropsTheTables) {
    KeySet keys;
    keys.deriveAll("pw");
    EXPECT_TRUE(keys.diamond2().keyed());
    keys.releaseDiamond2();
    EXPECT_FALSE(keys.diamond2().keyed());
}

// --- Lock key and name scrambling --------------------------------------------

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
