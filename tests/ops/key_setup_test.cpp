// The key set-up of every operation: the Password dialog, its defaults and
// checks, then the keys derived.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archive/settings.h"
#include "crypto/digest.h"
#include "crypto/keys.h"
#include "crypto/member_stream.h"
#include "ops/operation_support.h"
#include "support/scripted_ui.h"

namespace tess {
namespace {

using test::ScriptedUi;

// The same eight-byte IV goes to both the encryption and the decryption in decryptsLike, so only
// the two key sets can make the CRCs differ.
constexpr std::uint8_t kIv[8] = {9, 8, 7, 6, 5, 4, 3, 2};

// Whether `keys` decrypts what an independently keyed set encrypted under
// `password` back to the same bytes.
bool decryptsLike(const KeySet& keys, Cipher cipher, const char* password) {
    // The reference keys come straight from deriveAll, apart from gatherKeys, so they show what a
    // correct derivation under `password` encrypts to.
    KeySet reference;
    reference.deriveAll(password);
    std::vector<std::uint8_t> plain(300);
    // A varied 300-byte pattern wrapped to eight bits, e.g. i = 20 gives 261, stored as 5, so a
    // wrong key cannot pass on uniform input.
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::FILE* in = std::tmpfile();
    std::FILE* enc = std::tmpfile();
    std::fwrite(plain.data(), 1, plain.size(), in);
    // The flush pushes the buffered bytes to the descriptor, which encryptMemberAt reads through
    // fileno(in) from offset 0.
    std::fflush(in);
    const auto size = static_cast<std::uint32_t>(plain.size());
    const std::uint32_t crc = encryptMemberAt(reference, cipher, {fileno(in), 0}, {fileno(enc), 0}, size, kIv).crc;
    // Decrypts with the keys under test into an empty output and compares only the CRC each call
    // reports; a key set that does not match the reference yields other bytes and so, barring a
    // collision, another CRC.
    const std::uint32_t back = decryptMemberAt(keys, cipher, {fileno(enc), 0}, {}, size, kIv).crc;
    std::fclose(in);
    std::fclose(enc);
    return crc == back;
}

// Dialog answers.
test::PasswordAnswer ok(std::string password) {
    // Every other field stays at PasswordAnswer's defaults, which these tests treat as pressing
    // OK.
    test::PasswordAnswer a;
    a.password = std::move(password);
    return a;
}
test::PasswordAnswer okMismatched(std::string password, std::string confirmation) {
    // An OK whose confirmation entry differs from the password entry.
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

// run() passes the same record, defaults, ui and keys on every call, so one call's choices carry
// into the next within a test.
class SetUpKeys : public ::testing::Test {
protected:
    bool run(KeyPurpose purpose = KeyPurpose::ForExisting) { return gatherKeys(keys, purpose, record, defaults, ui); }

    ScriptedUi ui;
    PasswordRecord record;
    // Cipher setting 1 and hash setting 1, which the Presets table shows open at Diamond2 and Md5.
    KeySetupDefaults defaults{1, 1, kDefaultPassword};
    KeySet keys;
};

TEST_F(SetUpKeys, EmptyPasswordOpensWithDefaultPasswordInBothEntries) {
    // Only the typed answer is scripted; the checks below are on what the prompt showed before it
    // was answered.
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
    // Two runs on the same record: the second prompt opens with "first" rather than the default
    // password.
    ui.passwords.push_back(ok("first"));
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    EXPECT_EQ(ui.passwordPrompts[1].password.view(), "first");
}

struct PresetCase {
    const char* name;
    int defaultCipher;
    int defaultHash;
    std::optional<Cipher> cipher;
    std::optional<Hash> hash;
};

class Presets : public SetUpKeys, public ::testing::WithParamInterface<PresetCase> {};

// The radios open at the configured defaults, whatever an earlier prompt chose.
TEST_P(Presets, RadiosFollowTheSettings) {
    const PresetCase& c = GetParam();
    // Recorded as if an earlier prompt had chosen them; the in-range settings override them, the
    // out-of-range ones leave them.
    record.cipher = Cipher::Blowfish;  // an earlier choice
    record.hash = Hash::Sha1;
    defaults.defaultCipher = c.defaultCipher;
    defaults.defaultHash = c.defaultHash;
    ui.passwords.push_back(ok("VOLT"));
    ASSERT_TRUE(run());
    const PasswordRecord& shown = ui.passwordPrompts.at(0);
    EXPECT_EQ(shown.cipher, c.cipher);
    EXPECT_EQ(shown.hash, c.hash);
}

// Cipher settings 1 to 4 open at Diamond2, Blowfish, Cast128 and Des, hash settings 1 to 3 at Md5,
// Sha1 and Ripemd160; cipher 0 or hash 4 keeps the recorded Blowfish or Sha1.
INSTANTIATE_TEST_SUITE_P(Cases, Presets,
                         ::testing::Values(PresetCase{"Diamond2Md5", 1, 1, Cipher::Diamond2, Hash::Md5},
                                           PresetCase{"BlowfishRipemd", 2, 3, Cipher::Blowfish, Hash::Ripemd160},
                                           PresetCase{"Cast128Sha1", 3, 2, Cipher::Cast128, Hash::Sha1},
                                           PresetCase{"DesMd5", 4, 1, Cipher::Des, Hash::Md5},
                                           PresetCase{"BadCipherKeepsEarlierChoice", 0, 1, Cipher::Blowfish, Hash::Md5},
                                           PresetCase{"BadHashKeepsEarlierChoice", 1, 4, Cipher::Diamond2, Hash::Sha1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SetUpKeys, BadDefaultCipherShowsAlgoNumberAndGoesOn) {
    // Both settings are out of range, but only the cipher gets a message; the operation still
    // continues.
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
    // Keys set beforehand show that a cancel leaves them as they were, both the stored password
    // and the working Blowfish key.
    keys.deriveAll("before");
    ui.passwords.push_back(cancel());
    EXPECT_FALSE(run());
    EXPECT_EQ(keys.password(), "before");
    EXPECT_TRUE(decryptsLike(keys, Cipher::Blowfish, "before"));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SetUpKeys, MismatchIsSaidWithoutTheConfirmationAndAskedAgain) {
    keys.deriveAll("before");
    // The first answer differs only in letter case, so the comparison must be case-sensitive; the
    // second answer ends the loop.
    ui.passwords.push_back(okMismatched("Secret", "secret"));
    ui.passwords.push_back(ok("Secret"));
    ASSERT_TRUE(run());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Passwords do not Match");
    EXPECT_EQ(ui.messages[0].text, "The passwords do not match.");
    EXPECT_EQ(ui.passwordPrompts.size(), 2u);
    EXPECT_EQ(keys.password(), "Secret");
}

TEST_F(SetUpKeys, MismatchThenCancelDerivesNothing) {
    keys.deriveAll("before");
    ui.passwords.push_back(okMismatched("Secret", "secret"));
    ui.passwords.push_back(cancel());
    EXPECT_FALSE(run());
    EXPECT_EQ(keys.password(), "before");
    // No message may repeat the confirmation text that was typed.
    for (const auto& message : ui.messages) EXPECT_EQ(message.text.find("secret"), std::string::npos);
}

// New members under a password anyone can open: asked, and No goes back to
// the Password dialog. Reading members never asks.
TEST_F(SetUpKeys, WeakPasswordForAddingIsAskedAbout) {
    struct Row {
        const char* typed;
        std::optional<WeakPassword> asked;
    };
    // Empty and "VOLT" (the default password these tests open with) are asked about; "strong" is
    // not.
    const Row rows[] = {{"", WeakPassword::Empty}, {"VOLT", WeakPassword::Default}, {"strong", std::nullopt}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        // A new ui and blank record for each row keep prompt and question counts from adding up
        // and nothing remembered from the row before.
        ScriptedUi fresh;
        PasswordRecord blank;
        fresh.passwords.push_back(ok(row.typed));
        fresh.passwords.push_back(ok("strong"));
        // No to the question returns to the Password dialog, where the second answer, "strong", is
        // taken.
        fresh.weakPasswordAnswers.push_back(false);
        ASSERT_TRUE(gatherKeys(keys, KeyPurpose::ForAdding, blank, defaults, fresh));
        if (row.asked) {
            ASSERT_EQ(fresh.weakPasswordQuestions.size(), 1u);
            EXPECT_EQ(fresh.weakPasswordQuestions[0], *row.asked);
            EXPECT_EQ(fresh.passwordPrompts.size(), 2u);
        } else {
            EXPECT_TRUE(fresh.weakPasswordQuestions.empty());
            EXPECT_EQ(fresh.passwordPrompts.size(), 1u);
        }
        EXPECT_EQ(keys.password(), "strong");
    }
    // Yes goes on with it; extracting never asks.
    ui.passwords.push_back(ok(""));
    ASSERT_TRUE(run(KeyPurpose::ForAdding));
    EXPECT_EQ(ui.weakPasswordQuestions.size(), 1u);
    EXPECT_EQ(keys.password(), "");
    // Clearing the record makes the next run show the dialog again; reading members then adds no
    // second question.
    record = PasswordRecord{};
    ui.passwords.push_back(ok(""));
    ASSERT_TRUE(run(KeyPurpose::ForExisting));
    EXPECT_EQ(ui.weakPasswordQuestions.size(), 1u);
}

TEST_F(SetUpKeys, RememberedPasswordSkipsTheDialog) {
    // Remembered on the shared record, so the two later runs, adding included, take it without a
    // prompt.
    ui.passwords.push_back(okRemembered("kept"));
    ASSERT_TRUE(run());
    ASSERT_TRUE(run());
    ASSERT_TRUE(run(KeyPurpose::ForAdding));
    EXPECT_EQ(ui.passwordPrompts.size(), 1u);
    EXPECT_EQ(keys.password(), "kept");
    EXPECT_TRUE(decryptsLike(keys, Cipher::Des, "kept"));
}

TEST_F(SetUpKeys, ClearedEntriesMatchAndDefaultReturnsNextTime) {
    // Both entries left empty match, so "" is used, yet the next prompt opens at the default
    // password again.
    ui.passwords.push_back(ok(""));
    ui.passwords.push_back(ok("VOLT"));
    ASSERT_TRUE(run());
    EXPECT_EQ(keys.password(), "");
    ASSERT_TRUE(run());
    EXPECT_EQ(ui.passwordPrompts[1].password.view(), "VOLT");
}

TEST_F(SetUpKeys, ForExistingDerivesAllFourEvenWithCastDefault) {
    // Setting 3 is Cast128, yet ForExisting still derives every cipher's key, since members may
    // use any of them.
    defaults.defaultCipher = 3;
    ui.passwords.push_back(ok("all four"));
    ASSERT_TRUE(run(KeyPurpose::ForExisting));
    for (Cipher c : {Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des})
        EXPECT_TRUE(decryptsLike(keys, c, "all four")) << static_cast<int>(c);
}

class ForAdding : public SetUpKeys, public ::testing::WithParamInterface<int> {};

// Adding derives the chosen cipher's key (and only that one).
TEST_P(ForAdding, DerivesTheChosenCipher) {
    const int setting = GetParam();
    // The dereference takes for granted that settings 1 to 4 each map to a cipher, as the
    // instantiation below supplies.
    const Cipher chosen = *cipherOfSetting(setting);
    defaults.defaultCipher = setting;
    ui.passwords.push_back(ok("adding"));
    ASSERT_TRUE(run(KeyPurpose::ForAdding));
    EXPECT_EQ(record.cipher, chosen);
    for (Cipher c : {Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des}) {
        // An unchosen Diamond2 is checked as unkeyed instead of by decrypting.
        if (c == Cipher::Diamond2 && c != chosen) {
            EXPECT_FALSE(keys.diamond2().keyed());
            continue;
        }
        EXPECT_EQ(decryptsLike(keys, c, "adding"), c == chosen) << static_cast<int>(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ForAdding, ::testing::Values(1, 2, 3, 4));

// The message of the old fatal exit stays, but only the operation ends.
TEST_F(SetUpKeys, ForAddingWithNoCipherEndsTheOperation) {
    // Setting 0 maps to no cipher; for adding this first gives a message and then the fatal one,
    // and leaves the old keys as they were.
    defaults.defaultCipher = 0;
    keys.deriveAll("before");
    ui.passwords.push_back(ok("x"));
    EXPECT_FALSE(run(KeyPurpose::ForAdding));
    EXPECT_EQ(keys.password(), "before");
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
    // kMaxPasswordLength bytes are accepted; one byte more is refused with an ERROR message and
    // run() returns false without prompting again.
    const std::string longest(kMaxPasswordLength, 'p');
    ui.passwords.push_back(okRemembered(longest + "q"));
    ui.passwords.push_back(ok(longest));
    EXPECT_FALSE(run());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "ERROR");
    // The refusal clears remember, so the next run prompts again and takes the second scripted
    // answer instead of refusing once more.
    EXPECT_EQ(record.remember, 0u);  // asks again rather than failing for the rest of the run
    EXPECT_TRUE(run());
    EXPECT_EQ(keys.password(), longest);
}

// A NUL would end the password for any other reader of the archive: "a"
// would then open what "a\0SuperLong..." protects. Refused from every front end.
TEST_F(SetUpKeys, PasswordWithANulByteIsRefused) {
    // The explicit length keeps the embedded NUL that a const char* constructor would stop at.
    const std::string withNul("a\0SuperLongPassword", 20);
    // Both purposes refuse it; messages are cleared each pass so each pass must produce exactly
    // one message.
    for (const KeyPurpose purpose : {KeyPurpose::ForAdding, KeyPurpose::ForExisting}) {
        ui.messages.clear();
        ui.passwords.push_back(okRemembered(withNul));
        EXPECT_FALSE(run(purpose));
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].caption, "ERROR");
        EXPECT_NE(ui.messages[0].text.find("NUL"), std::string::npos) << ui.messages[0].text;
        EXPECT_EQ(record.remember, 0u);
        EXPECT_NE(keys.password(), withNul);
    }
}

}  // namespace
}  // namespace tess
