/*
 * Tests the settings record kept in a ten-byte binary file and the default password read from an
 * ini file in the same folder. SettingsFile::load opens or creates the file in a given folder,
 * fills record and keeps the file open. save writes the record back and closes the file, so a
 * change reaches disk only through save, and only once per load. The numeric fields meet the
 * Cipher and Hash enumerations through cipherOfSetting, hashOfSetting and settingOf. loadSettings
 * reports a file that cannot be opened through the UI, and settingsDirectory picks the folder the
 * file lives in.
 */
#include "archive/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/archive_builder.h"
#include "support/scripted_ui.h"

namespace tess {
namespace {

using test::readBytes;
using test::TempDir;
using test::writeBytes;

// The bytes load writes when no settings file exists. The first test compares the created file
// with them whole, and the directory test writes them as a valid settings file beside the program.
const std::vector<std::uint8_t> kDefaultBytes = {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};

TEST(SettingsFileTest, MissingFileIsCreatedWithTheDefaults) {
    TempDir dir;
    SettingsFile settings;
    // With no settings file in the folder, load still succeeds: it creates the file rather than
    // failing.
    ASSERT_TRUE(settings.load(dir.path()));
    EXPECT_EQ(readBytes(dir / kSettingsFileName), kDefaultBytes);
    EXPECT_EQ(settings.record.defaultCipher, 1);
    EXPECT_EQ(settings.record.optionFlags, kOptionExtendedInfo);
    // No ini file lies in the fresh folder, so the built-in default password is used.
    EXPECT_EQ(settings.defaultPassword.view(), "VOLT");
}

// load keeps the file open and save writes the record and then closes it, so the two halves check
// that an unsaved edit is lost and that a second save writes nothing.
TEST(SettingsFileTest, ExistingFileIsReadAndWrittenBackOnlyBySave) {
    TempDir dir;
    writeBytes(dir / kSettingsFileName, {0x04, 0x00, 0x03, 0x00, 0x02, 0x00, 0x05, 0x00, 0x00, 0x80});
    {
        SettingsFile settings;
        ASSERT_TRUE(settings.load(dir.path()));
        EXPECT_EQ(settings.record.defaultCipher, 4);
        EXPECT_EQ(settings.record.defaultMode, 3);
        EXPECT_EQ(settings.record.defaultHash, 2);
        // The last four bytes 0x05, 0x00, 0x00, 0x80 read low byte first give 0x80000005. Cipher,
        // mode and hash are 16-bit little-endian fields and the flags a 32-bit one, as the bytes
        // written back below confirm.
        EXPECT_EQ(settings.record.optionFlags, 0x80000005u);
        EXPECT_TRUE(settings.record.scrambleNames());
        settings.record.defaultCipher = 2;
        // Destroyed without save(): the file keeps its bytes.
    }
    // Only the first byte is checked: it is still 0x04, so the edit to 2 never reached disk.
    EXPECT_EQ(readBytes(dir / kSettingsFileName)[0], 0x04);

    SettingsFile settings;
    ASSERT_TRUE(settings.load(dir.path()));
    settings.record.defaultCipher = 2;
    settings.record.optionFlags = 0x1;
    settings.save();
    // save closes the file; that is why the later save below writes nothing.
    EXPECT_FALSE(settings.isOpen());
    EXPECT_EQ(readBytes(dir / kSettingsFileName),
              (std::vector<std::uint8_t>{0x02, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00}));
    settings.record.defaultCipher = 3;
    settings.save();  // already closed: nothing more is written
    EXPECT_EQ(readBytes(dir / kSettingsFileName)[0], 0x02);
}

// A short file is laid over the default record byte by byte. In "half of the mode" the lone byte
// 0x03 replaces the mode's low byte and the default's zero high byte stays, giving 3. In "flags
// partly" one byte 0x01 replaces the default low byte 0x2, giving 0x1.
TEST(SettingsFileTest, ShortFileTakesTheMissingFieldsFromTheDefaults) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int16_t cipher, mode, hash;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {"empty", {}, 1, 1, 1, 0x2},
        {"cipher only", {0x03, 0x00}, 3, 1, 1, 0x2},
        {"half of the mode", {0x02, 0x00, 0x03}, 2, 3, 1, 0x2},
        {"flags partly", {0x02, 0x00, 0x01, 0x00, 0x03, 0x00, 0x01}, 2, 1, 3, 0x1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeBytes(dir / kSettingsFileName, c.bytes);
        SettingsFile settings;
        ASSERT_TRUE(settings.load(dir.path())) << c.name;
        EXPECT_EQ(settings.record.defaultCipher, c.cipher) << c.name;
        EXPECT_EQ(settings.record.defaultMode, c.mode) << c.name;
        EXPECT_EQ(settings.record.defaultHash, c.hash) << c.name;
        EXPECT_EQ(settings.record.optionFlags, c.flags) << c.name;
    }
}

// The record's numbers are the file's; the enumerations meet them only here.
TEST(SettingsNumbersTest, ConvertBothWays) {
    struct Case {
        int number;
        std::optional<Cipher> cipher;
        std::optional<Hash> hash;
    };
    // Numbers 1 to 4 name ciphers and 1 to 3 name hashes. -1, 0 and 5 name neither, and 4 names a
    // cipher but no hash. The reverse check through settingOf therefore runs only where an
    // enumerator exists.
    const Case cases[] = {
        {-1, std::nullopt, std::nullopt},  {0, std::nullopt, std::nullopt},       {1, Cipher::Diamond2, Hash::Md5},
        {2, Cipher::Blowfish, Hash::Sha1}, {3, Cipher::Cast128, Hash::Ripemd160}, {4, Cipher::Des, std::nullopt},
        {5, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cipherOfSetting(c.number), c.cipher) << c.number;
        EXPECT_EQ(hashOfSetting(c.number), c.hash) << c.number;
        if (c.cipher) {
            EXPECT_EQ(settingOf(*c.cipher), c.number) << c.number;
        }
        if (c.hash) {
            EXPECT_EQ(settingOf(*c.hash), c.number) << c.number;
        }
    }
}

TEST(SettingsFileTest, DefaultPasswordComesFromTheIniFile) {
    TempDir dir;
    std::FILE* ini = std::fopen((dir / kSettingsIniName).c_str(), "w");
    // Only the key inside [settings] counts, and the section and key names match in any letter
    // case. The comment line is skipped, blanks around the key and the '=' are dropped, and the
    // quotes are removed, leaving Open Sesame with its inner blank.
    std::fputs("[Other]\nDefaultPassword=nope\n[settings]\n; comment\n  defaultpassword = \"Open Sesame\" \n", ini);
    std::fclose(ini);
    SettingsFile settings;
    ASSERT_TRUE(settings.load(dir.path()));
    EXPECT_EQ(settings.defaultPassword.view(), "Open Sesame");
    // A folder with no ini file falls back to the built-in password.
    EXPECT_EQ(readDefaultPassword(dir / "nowhere").view(), "VOLT");
}

// The message stays; the caller decides what happens next.
TEST(SettingsFileTest, UnusableFileIsReportedAsAnError) {
    TempDir dir;
    // A directory in the way cannot be opened as the settings file, even by root.
    std::filesystem::create_directory(dir / kSettingsFileName);
    test::ScriptedUi ui;
    SettingsFile settings;
    // loadSettings shows exactly one message through the UI and returns ConfigUnreadable, leaving
    // the settings file closed.
    const Result<void> loaded = loadSettings(ui, settings, dir.path());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ErrorCode::ConfigUnreadable);
    EXPECT_FALSE(settings.isOpen());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "unable to open config");
    EXPECT_EQ(ui.messages[0].caption, "FATAL ERROR");
}

TEST(SettingsDirectoryTest, PrefersASettingsFileBesideTheProgram) {
    const std::filesystem::path exeDir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path portable = exeDir / kSettingsFileName;
    // Skips rather than overwriting, and then deleting, a settings file that was already there.
    if (std::filesystem::exists(portable)) GTEST_SKIP() << "a settings file already lies beside the program";
    writeBytes(portable, kDefaultBytes);
    const std::filesystem::path result = settingsDirectory();
    // The file is removed before the assertion, so a failing check still leaves the program's
    // folder as it was.
    std::filesystem::remove(portable);
    EXPECT_EQ(result, exeDir);
}

TEST(SettingsDirectoryTest, UsesTheXdgConfigDirectoryAndCreatesIt) {
    TempDir dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const std::filesystem::path result = settingsDirectory();
    // The environment is restored before any check, so a failure cannot leak the temporary value
    // into later tests.
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    // With no settings file beside the program, the folder is tessarine below $XDG_CONFIG_HOME,
    // and settingsDirectory has already created it.
    EXPECT_EQ(result, dir / "tessarine");
    EXPECT_TRUE(std::filesystem::is_directory(result));
}

}  // namespace
}  // namespace tess
