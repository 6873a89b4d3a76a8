// Saving: the merge, the header at save, Save As, reopening, and failed saves
// that must not lose the old archive.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "document_fixture.h"
#include "platform/file_ops.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// Three members with different ciphers. A's 70,000 bytes take more than one write to copy, B is
// small, and C sits under a sub path, so keys differ in both path and name.
ArchiveRecipe abc() {
    ArchiveRecipe recipe;
    recipe.members = {
        {.name = "A.TXT", .content = std::string(70000, 'a'), .cipher = Cipher::Blowfish},
        {.name = "B.TXT", .content = "bbbb", .cipher = Cipher::Des},
        {.name = "C.TXT", .path = "\\SUB\\", .content = "cc", .cipher = Cipher::Diamond2},
    };
    return recipe;
}

// Builds each entry's key as path plus name, both read through plainText with lockKey, in
// catalogue order; for C this gives \SUB\C.TXT.
std::vector<std::string> keysOf(const ParsedArchive& parsed, const std::string& lockKey = "lock") {
    std::vector<std::string> keys;
    for (const StoredEntry& e : parsed.entries)
        keys.push_back(plainText(e, e.path, lockKey) + plainText(e, e.name, lockKey));
    return keys;
}

// Returns the bytes from dataStart up to, not including, dataEnd; the range must lie inside file.
std::vector<std::uint8_t> dataOf(const std::vector<std::uint8_t>& file, const EntryHeader& h) {
    return {file.begin() + h.dataStart, file.begin() + h.dataEnd};
}

// Looks only at the directory's own entries, not subfolders, for a file name containing part; the
// tests use it to find leftover .saving- files.
bool anyFileNamed(const fs::path& dir, const std::string& part) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(part) != std::string::npos) return true;
    return false;
}

class SaveTest : public DocumentTest {
protected:
    // Clears the fault hook at teardown so a hook left by a test that stopped early cannot fail
    // steps in the next test.
    ~SaveTest() override { setFileFaultHookForTesting({}); }
};

TEST_F(SaveTest, MergePutsNewMembersFirstAndCopiesSurvivorsUnchanged) {
    const fs::path path = writeArchive("abc.kxa", abc());
    const std::vector<std::uint8_t> before = readBytes(path);
    const ParsedArchive old = parseArchive(path);
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "D.TXT", .content = "dddd"});
    addMember({.name = "E.TXT", .path = "\\NEW\\", .content = std::string(100, 'e')});
    deleteMember("\\B.TXT");
    ASSERT_TRUE(closeInSteps());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(anyWorkFileLeft());

    const ParsedArchive saved = parseArchive(path);
    // New members come first in the order they were added, then the survivors in their old order;
    // B is gone.
    EXPECT_EQ(keysOf(saved), (std::vector<std::string>{"\\D.TXT", "\\NEW\\E.TXT", "\\A.TXT", "\\SUB\\C.TXT"}));
    const std::vector<std::uint8_t> after = readBytes(path);
    EXPECT_EQ(saved.header.catalogueOffset + saved.header.catalogueLength, after.size());
    // Data starts right after the 50-byte header, each entry's dataEnd is the next entry's
    // dataStart, and the last one ends where the catalogue begins.
    std::uint32_t expectedStart = 50;
    for (const StoredEntry& e : saved.entries) {  // data in catalogue order, back to back
        EXPECT_EQ(e.header.dataStart, expectedStart);
        expectedStart = e.header.dataEnd;
    }
    EXPECT_EQ(expectedStart, saved.header.catalogueOffset);
    // Survivors: same data bytes, same entry fields except the data range.
    for (std::size_t from : {0u, 2u}) {
        // Old index 0 (A) is now at 2 and old 2 (C) at 3, behind the two new members.
        const EntryHeader& was = old.entries[from].header;
        const EntryHeader& now = saved.entries[from == 0 ? 2 : 3].header;
        EXPECT_EQ(dataOf(after, now), dataOf(before, was));
        EXPECT_EQ(now.crc32, was.crc32);
        EXPECT_EQ(now.iv, was.iv);
        EXPECT_EQ(now.verifier, was.verifier);
    }
    // Every survivor and the deleted one were announced; the new ones were not.
    for (const char* key : {"\\A.TXT", "\\B.TXT", "\\SUB\\C.TXT"})
        EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), std::string("updating: ") + key),
                  ui.itemTexts.end());
    EXPECT_EQ(std::count(ui.statusTexts.begin(), ui.statusTexts.end(), "updating: \\D.TXT"), 0);

    ASSERT_TRUE(doc->openArchive(path.string()));
    // Rows list the catalogue from its last entry up, so C comes first and the first added member,
    // D, comes last.
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\SUB\\C.TXT", "\\A.TXT", "\\NEW\\E.TXT", "\\D.TXT"}));
}

// An archive made elsewhere may hold one key twice. A save after an
// unrelated change keeps every entry; a delete takes exactly the entry of its
// row; only a member pending from before the save replaces the old entries of
// its key.
TEST_F(SaveTest, MergeKeepsEveryEntryOfADuplicatedKey) {
    // Stored sizes 5, 1 and 11 tell the two SAME.TXT entries apart in the results.
    ArchiveRecipe recipe;
    recipe.members = {{.name = "SAME.TXT", .content = "first"},
                      {.name = "OTHER.TXT", .content = "o"},
                      {.name = "SAME.TXT", .content = "third entry"}};
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> keys;
        std::vector<std::uint32_t> sizes;
    };
    // In the last case the new 3-byte SAME.TXT replaces both old entries of that key, 5 and 11,
    // leaving sizes 3 and 1.
    const Case cases[] = {
        {"unrelated delete", [this] { deleteMember("\\OTHER.TXT"); }, {"\\SAME.TXT", "\\SAME.TXT"}, {5, 11}},
        // The top row is the last entry of the catalogue.
        {"one entry of the key deleted", [this] { deleteMember("\\SAME.TXT"); }, {"\\SAME.TXT", "\\OTHER.TXT"}, {5, 1}},
        {"unrelated add",
         [this] { addMember({.name = "NEW.TXT", .content = "nn"}); },
         {"\\NEW.TXT", "\\SAME.TXT", "\\OTHER.TXT", "\\SAME.TXT"},
         {2, 5, 1, 11}},
        {"the key added again",
         [this] { addMember({.name = "SAME.TXT", .content = "new"}); },
         {"\\SAME.TXT", "\\OTHER.TXT"},
         {3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own archive, named after the case, so no case starts from another's
        // result.
        const fs::path path = writeArchive(std::string(c.what) + ".kxa", recipe);
        ASSERT_TRUE(doc->openArchive(path.string()));
        c.change();
        ASSERT_TRUE(doc->close());
        const ParsedArchive saved = parseArchive(path);
        EXPECT_EQ(keysOf(saved), c.keys);
        std::vector<std::uint32_t> sizes;
        for (const StoredEntry& e : saved.entries) sizes.push_back(e.header.storedSize);
        EXPECT_EQ(sizes, c.sizes);
        // Saved again, the archive loses nothing either.
        ASSERT_TRUE(doc->openArchive(path.string()));
        // setModified forces a save with no change, so the merged archive is itself merged once
        // more.
        doc->setModified();
        ASSERT_TRUE(doc->close());
        EXPECT_EQ(parseArchive(path).entries.size(), c.keys.size());
    }
}

// With every member deleted, the save writes only the header: 50 bytes, catalogue at 50 with
// length 0.
TEST_F(SaveTest, DeletingEveryMemberLeavesAFiftyByteArchive) {
    const fs::path path = writeArchive("abc.kxa", abc());
    ASSERT_TRUE(doc->openArchive(path.string()));
    for (const char* key : {"\\A.TXT", "\\B.TXT", "\\SUB\\C.TXT"}) deleteMember(key);
    ASSERT_TRUE(doc->close());
    const ParsedArchive saved = parseArchive(path);
    EXPECT_EQ(fs::file_size(path), 50u);
    EXPECT_EQ(saved.header.catalogueOffset, 50u);
    EXPECT_EQ(saved.header.catalogueLength, 0u);
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_EQ(doc->members().size(), 0u);
}

TEST_F(SaveTest, LockFieldsAtSave) {
    ArchiveRecipe recipe = abc();
    recipe.locked = true;
    recipe.lockKey = "lock";
    recipe.members[1].scrambled = true;
    std::vector<std::uint8_t> bytes = buildArchive(recipe);
    bytes[14] = 0xAB;  // reserved bytes are carried over
    bytes[15] = 0xCD;
    const fs::path path = dir / "locked.kxa";
    writeBytes(path, bytes);
    // Bytes 4..5 are the header flags; bytes 14..43 hold the reserved pair, the lock verifier and
    // the salt.
    const std::vector<std::uint8_t> oldFields(bytes.begin() + 4, bytes.begin() + 6);

    // Scrambling off: flags and bytes 14..43 written back as read.
    ui.texts.push_back({true, "lock"});
    // The open takes the queued text answer as the lock key; one answer is queued before each open
    // of the locked archive.
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "NEW.TXT", .content = "n"});
    ASSERT_TRUE(doc->close());
    std::vector<std::uint8_t> after = readBytes(path);
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 4, after.begin() + 6), oldFields);
    EXPECT_EQ(std::vector<std::uint8_t>(after.begin() + 14, after.begin() + 44),
              std::vector<std::uint8_t>(bytes.begin() + 14, bytes.begin() + 44));
    // The scrambled name was copied as stored and still reads with the key.
    EXPECT_EQ(keysOf(parseArchive(path)),
              (std::vector<std::string>{"\\NEW.TXT", "\\A.TXT", "\\B.TXT", "\\SUB\\C.TXT"}));

    // Scrambling on: flags 1, a new salt and its verifier.
    setScramble(true);
    ui.texts.push_back({true, "lock"});
    ASSERT_TRUE(doc->openArchive(path.string()));
    deleteMember("\\A.TXT");
    ASSERT_TRUE(doc->close());
    const ParsedArchive saved = parseArchive(path);
    // Scrambling on sets header flags to 1 and replaces the salt.
    EXPECT_EQ(saved.header.flags, 1);
    EXPECT_NE(saved.header.lockSalt, recipe.lockSalt);
    // The stored verifier must equal lockVerifier computed from the new salt, compared over the
    // header's verifier length.
    const Digest verifier = lockVerifier(saved.header.lockSalt.data());
    EXPECT_TRUE(std::equal(saved.header.lockVerifier.begin(), saved.header.lockVerifier.end(), verifier.bytes.begin()));
    ui.texts.push_back({true, "lock"});
    ASSERT_TRUE(doc->openArchive(path.string()));
    // NEW, B and C remain after A's delete, and they still read with the same key.
    EXPECT_EQ(doc->members().size(), 3u);
}

// Opening a path that does not exist yet succeeds, and the close writes the file. With scrambling
// off, the flags and bytes 14..43 are all zero.
TEST_F(SaveTest, NewArchiveWithScramblingOffHasZeroLockFields) {
    const fs::path path = dir / "made.kxa";
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "ONE.TXT", .content = "1"});
    ASSERT_TRUE(doc->close());
    const std::vector<std::uint8_t> after = readBytes(path);
    EXPECT_EQ(after[4], 0);
    EXPECT_EQ(after[5], 0);
    EXPECT_TRUE(std::all_of(after.begin() + 14, after.begin() + 44, [](std::uint8_t b) { return b == 0; }));
}

// save writes the merge and reopens the file at once. The document stays open, clean and on the
// same path, with rows in reversed catalogue order and no pending deletes.
TEST_F(SaveTest, SaveCommandReopensTheSavedArchive) {
    const fs::path path = writeArchive("abc.kxa", abc());
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "D.TXT", .content = "d"});
    ASSERT_TRUE(doc->save());
    EXPECT_TRUE(doc->isOpen());
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(doc->path(), path.string());
    EXPECT_EQ(rowKeys().front(), "\\SUB\\C.TXT");
    EXPECT_EQ(rowKeys().back(), "\\D.TXT");
    EXPECT_EQ(doc->members().size(), 4u);
    EXPECT_EQ(doc->deleted().keys().size(), 0u);
}

// --- unnamed archives ---

TEST_F(SaveTest, NewArchiveAsksSaveAsAndCancelKeepsItOpen) {
    // newArchive opens under the name NONAME.JOB and makes a placeholder file in the work
    // directory.
    ASSERT_TRUE(doc->newArchive());
    EXPECT_FALSE(doc->isNamed());
    EXPECT_EQ(doc->path(), "NONAME.JOB");
    EXPECT_EQ(ui.titles.back(), "Tessarine - NONAME.JOB");
    EXPECT_TRUE(fs::exists(work / kUnnamedArchiveName));
    addMember({.name = "ONE.TXT", .content = "one"});

    ASSERT_TRUE(settings.load(dir.path()));
    settings.record.defaultCipher = 4;
    // Each queued nullopt answers one Save As prompt with cancel. close, exitProgram and
    // queryClose(true) each ask, and each returns false.
    ui.saveAs.push_back(std::nullopt);
    EXPECT_FALSE(doc->close());
    ui.saveAs.push_back(std::nullopt);
    EXPECT_FALSE(doc->exitProgram());
    ui.saveAs.push_back(std::nullopt);
    EXPECT_FALSE(doc->queryClose(true));
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "saveas"), 3);
    EXPECT_TRUE(doc->isOpen());
    EXPECT_TRUE(doc->isModified());
    EXPECT_EQ(doc->members().size(), 1u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(settings.isOpen());  // the program keeps running: nothing written yet
    // The settings file's first byte still holds 1, not the 4 set above, because the cancelled
    // exit wrote nothing.
    EXPECT_EQ(readBytes(dir / kSettingsFileName)[0], 1);

    // The working files are intact: a later save still holds the member.
    const fs::path chosen = dir / "chosen.kxa";
    ui.saveAs.push_back(chosen.string());
    ASSERT_TRUE(doc->close());
    EXPECT_EQ(keysOf(parseArchive(chosen)), (std::vector<std::string>{"\\ONE.TXT"}));
    EXPECT_FALSE(anyWorkFileLeft());
    // After the save, no placeholder is left in dir.
    EXPECT_FALSE(fs::exists(dir / kUnnamedArchiveName));
}

TEST_F(SaveTest, UncreatableSaveAsChoiceIsReportedAndAskedAgain) {
    ASSERT_TRUE(doc->newArchive());
    addMember({.name = "ONE.TXT", .content = "one"});
    // A path in a missing folder cannot be created, so the first answer fails and the second one
    // is used.
    const std::string bad = (dir / "no-such-folder" / "x.kxa").string();
    const fs::path good = dir / "good.kxa";
    ui.saveAs.push_back(bad);
    ui.saveAs.push_back(good.string());
    ASSERT_TRUE(closeInSteps(true));
    ASSERT_EQ(ui.messages.size(), 1u);
    // The error message's text is the chosen path alone.
    EXPECT_EQ(ui.messages[0].text, bad);
    EXPECT_EQ(ui.messages[0].caption, "ERROR OPENING");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    // Saved and reopened under the chosen name.
    EXPECT_TRUE(doc->isOpen());
    EXPECT_TRUE(doc->isNamed());
    EXPECT_EQ(doc->path(), good.string());
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\ONE.TXT"}));
    EXPECT_TRUE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), "Closing Archive.. Please wait.") !=
                ui.itemTexts.end());
}

// With nothing added, save neither asks for a name nor writes a file; the document stays unnamed
// with its file commands off.
TEST_F(SaveTest, NewThenSaveWithNothingAddedStaysAFreshUnnamedArchive) {
    ASSERT_TRUE(doc->newArchive());
    ASSERT_TRUE(doc->save());
    EXPECT_TRUE(doc->isOpen());
    EXPECT_FALSE(doc->isNamed());
    EXPECT_FALSE(doc->fileCommandsAvailable());
    EXPECT_EQ(doc->path(), "NONAME.JOB");
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "saveas"), 0);
    EXPECT_FALSE(fs::exists(fs::current_path() / kUnnamedArchiveName));
    ASSERT_TRUE(doc->close());
    EXPECT_FALSE(anyWorkFileLeft());
}

TEST_F(SaveTest, AStalePlaceholderNeverComesBackAsAnArchive) {
    // A placeholder left holding real archive bytes is cut to 0 bytes by newArchive, which starts
    // with no members.
    writeBytes(work / kUnnamedArchiveName, buildArchive(abc()));
    ASSERT_TRUE(doc->newArchive());
    EXPECT_EQ(doc->members().size(), 0u);
    EXPECT_EQ(fs::file_size(work / kUnnamedArchiveName), 0u);
}

// --- failed saves ---

TEST_F(SaveTest, VanishedDirectoryKeepsOldAndRebuiltArchives) {
    // With the archive's folder gone, the rebuilt archive goes to the data directory.
    const ScopedEnvForTest dataHome("XDG_DATA_HOME", (dir / "data").string());
    fs::create_directory(dir / "sub");
    const fs::path path = dir / "sub" / "abc.kxa";
    writeBytes(path, buildArchive(abc()));
    const std::vector<std::uint8_t> before = readBytes(path);
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "D.TXT", .content = "dddd"});
    // Moving the folder after the open leaves the archive's directory missing, so writing beside
    // it fails with ENOENT.
    fs::rename(dir / "sub", dir / "moved");

    // close still returns true and the document ends closed. The failure shows only through
    // lastSaveFailed and one message naming the cause and the path.
    ASSERT_TRUE(doc->close());
    EXPECT_TRUE(doc->lastSaveFailed());
    EXPECT_FALSE(doc->isOpen());
    ASSERT_EQ(ui.messages.size(), 1u);
    const Message& m = ui.messages[0];
    EXPECT_EQ(m.caption, "ERROR");
    EXPECT_EQ(m.icon, MessageIcon::Error);
    EXPECT_NE(m.text.find(std::strerror(ENOENT)), std::string::npos) << m.text;
    EXPECT_NE(m.text.find(path.string()), std::string::npos) << m.text;
    // The old archive moved with its folder and is byte-identical.
    EXPECT_EQ(readBytes(dir / "moved" / "abc.kxa"), before);

    // The message names the rebuilt archive; it is complete and survives the next open.
    const std::string marker = "kept as ";
    ASSERT_NE(m.text.find(marker), std::string::npos);
    // The kept path runs from just after the marker to the end of the message.
    const fs::path kept = m.text.substr(m.text.find(marker) + marker.size());
    EXPECT_EQ(kept.parent_path(), dir / "data" / "tessarine");
    // The kept name starts with abc.rebuilt- and keeps the .kxa extension.
    EXPECT_EQ(kept.filename().string().rfind("abc.rebuilt-", 0), 0u) << kept;
    EXPECT_EQ(kept.extension(), ".kxa");
    EXPECT_EQ(keysOf(parseArchive(kept)), (std::vector<std::string>{"\\D.TXT", "\\A.TXT", "\\B.TXT", "\\SUB\\C.TXT"}));
    // Opening and closing the old archive unchanged leaves the kept file in place.
    ASSERT_TRUE(doc->openArchive((dir / "moved" / "abc.kxa").string()));
    ASSERT_TRUE(doc->close());
    EXPECT_TRUE(fs::exists(kept));
    ASSERT_TRUE(doc->openArchive(kept.string()));
    EXPECT_EQ(doc->members().size(), 4u);
}

// Each case fails one step of replacing the archive: making the temporary file, flushing it, or
// renaming it over the old archive.
TEST_F(SaveTest, FailuresBeforeTheRenameLeaveTheOldArchiveByteIdentical) {
    struct Case {
        const char* name;
        FileStep step;
        int error;
    };
    const Case cases[] = {
        {"temporary file cannot be made", FileStep::CreateUnique, EACCES},
        {"disk full while flushing", FileStep::Sync, ENOSPC},
        {"rename refused", FileStep::Rename, EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = writeArchive("abc.kxa", abc());
        const std::vector<std::uint8_t> before = readBytes(path);
        ASSERT_TRUE(doc->openArchive(path.string()));
        addMember({.name = "D.TXT", .content = "dddd"});
        const FileStep failing = c.step;
        const int error = c.error;
        // Fails the step once: keeping the rebuilt archive afterwards works.
        bool failed = false;
        // The hook returns an errno to fail the step with, or 0 to let it run.
        setFileFaultHookForTesting([failing, error, &failed](FileStep step) {
            if (step != failing || failed) return 0;
            failed = true;
            return error;
        });
        ui.messages.clear();
        ASSERT_TRUE(doc->close());
        setFileFaultHookForTesting({});
        EXPECT_TRUE(doc->lastSaveFailed());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].text.find(std::strerror(error)), std::string::npos) << ui.messages[0].text;
        // Beside the archive, where it outlives the run and its working directory.
        const std::string marker = "kept as " + (dir / "abc.rebuilt-").string();
        ASSERT_NE(ui.messages[0].text.find(marker), std::string::npos) << ui.messages[0].text;
        // 8 is the length of "kept as ", so the substring starts at the kept path.
        const fs::path kept = ui.messages[0].text.substr(ui.messages[0].text.find(marker) + 8);
        EXPECT_EQ(keysOf(parseArchive(kept)).size(), 4u);
        // The kept file is removed so no rebuilt archive from one case is left in dir for the
        // next.
        fs::remove(kept);
        EXPECT_EQ(readBytes(path), before);
        // Neither a .saving- temporary file nor the data work file may remain.
        EXPECT_FALSE(anyFileNamed(dir.path(), ".saving-"));
        EXPECT_FALSE(fs::exists(work / kDataWorkFileName));
    }
}

// The survivors are copied in runs of adjacent members: a failure still names
// the member whose bytes it met, and the old archive stays as it was.
TEST_F(SaveTest, AFailedCopyOfTheSurvivorsNamesTheMember) {
    struct Case {
        const char* name;
        int failingWrite;  // 0: no write fails, the archive is cut short instead
        std::string member;
        std::string cause;
    };
    // Deleting B leaves two runs: A (70,000 bytes, two chunks) and C.
    const Case cases[] = {
        {"disk full at the first chunk", 1, "\\A.TXT", std::strerror(ENOSPC)},
        {"disk full in the second run", 3, "\\SUB\\C.TXT", std::strerror(ENOSPC)},
        {"archive cut short since the open", 0, "\\SUB\\C.TXT", "unexpected end of file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = writeArchive("abc.kxa", abc());
        ASSERT_TRUE(doc->openArchive(path.string()));
        deleteMember("\\B.TXT");
        if (c.failingWrite == 0) {
            const ParsedArchive parsed = parseArchive(path);
            // entries[2] is C in the old catalogue A, B, C. Cutting the file one byte into C's
            // data makes its copy meet the end of file; before is read after the cut, so the cut
            // file must stay as it is.
            fs::resize_file(path, parsed.entries[2].header.dataStart + 1);
        }
        const std::vector<std::uint8_t> before = readBytes(path);
        int writes = 0;
        // writes counts only Write steps. A's two chunks are writes 1 and 2, so write 3 is the
        // first of C's run. With failing 0 the count, at least 1 when compared, never matches, and
        // no write fails.
        setFileFaultHookForTesting([&writes, failing = c.failingWrite](FileStep step) {
            return step == FileStep::Write && ++writes == failing ? ENOSPC : 0;
        });
        ui.messages.clear();
        ASSERT_TRUE(doc->close());
        setFileFaultHookForTesting({});
        EXPECT_TRUE(doc->lastSaveFailed());
        ASSERT_EQ(ui.messages.size(), 1u);
        // The message names the member's key and the cause, ending in a CR LF pair.
        EXPECT_NE(ui.messages[0].text.find("cannot copy " + c.member + ": " + c.cause + "\r\n"), std::string::npos)
            << ui.messages[0].text;
        EXPECT_EQ(readBytes(path), before);
        EXPECT_FALSE(anyFileNamed(dir.path(), ".saving-"));
        EXPECT_FALSE(anyWorkFileLeft());
    }
}

TEST_F(SaveTest, SuccessfulSaveLeavesNoTemporaryFileAndKeepsPermissions) {
    const fs::path path = writeArchive("abc.kxa", abc());
    // Owner read and write plus group read must survive the save that replaces the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "D.TXT", .content = "d"});
    ASSERT_TRUE(doc->close());
    EXPECT_FALSE(doc->lastSaveFailed());
    EXPECT_FALSE(anyFileNamed(dir.path(), ".saving-"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(SaveTest, RenameAcrossFileSystemsFallsBackToCopying) {
    const fs::path path = writeArchive("abc.kxa", abc());
    ASSERT_TRUE(doc->openArchive(path.string()));
    addMember({.name = "D.TXT", .content = "dddd"});
    int renames = 0;
    // Only the first Rename step gets EXDEV. renames ending at 2 shows exactly one more rename
    // ran, and the save still succeeds with no message and no temporary file.
    setFileFaultHookForTesting([&renames](FileStep step) {
        if (step != FileStep::Rename) return 0;
        return ++renames == 1 ? EXDEV : 0;
    });
    ASSERT_TRUE(doc->close());
    setFileFaultHookForTesting({});
    EXPECT_EQ(renames, 2);
    EXPECT_FALSE(doc->lastSaveFailed());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(anyFileNamed(dir.path(), ".saving-"));
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_EQ(doc->members().size(), 4u);
}

// --- closing the window and exiting ---

TEST_F(SaveTest, SettingsAreWrittenOnceWhenTheProgramEnds) {
    // The settings file's first byte follows defaultCipher. It stays 1 through queryClose(false),
    // becomes 2 at exit, and stays 2 after a later queryClose(true) with 3 set, so settings are
    // written once.
    ASSERT_TRUE(settings.load(dir.path()));
    settings.record.defaultCipher = 2;
    ASSERT_TRUE(doc->queryClose(false));  // the Open command's query keeps the file open
    EXPECT_TRUE(settings.isOpen());
    EXPECT_EQ(readBytes(dir / kSettingsFileName)[0], 1);
    ASSERT_TRUE(doc->exitProgram());
    EXPECT_EQ(readBytes(dir / kSettingsFileName)[0], 2);
    settings.record.defaultCipher = 3;
    ASSERT_TRUE(doc->queryClose(true));
    EXPECT_EQ(readBytes(dir / kSettingsFileName)[0], 2);
}

// queryClose(true) saves the pending delete, closes the archive, empties both lists and closes the
// settings file.
TEST_F(SaveTest, ClosingTheWindowSavesAModifiedArchive) {
    const fs::path path = writeArchive("abc.kxa", abc());
    ASSERT_TRUE(settings.load(dir.path()));
    ASSERT_TRUE(doc->openArchive(path.string()));
    deleteMember("\\B.TXT");
    ASSERT_TRUE(doc->queryClose(true));
    EXPECT_FALSE(doc->isOpen());
    EXPECT_EQ(doc->headers().size(), 0u);
    EXPECT_EQ(doc->members().size(), 0u);  // rows would point at entries gone
    EXPECT_EQ(keysOf(parseArchive(path)), (std::vector<std::string>{"\\A.TXT", "\\SUB\\C.TXT"}));
    EXPECT_FALSE(settings.isOpen());
}

TEST_F(SaveTest, ExitingLeavesNoRowWithoutItsEntry) {
    const fs::path path = writeArchive("abc.kxa", abc());
    ASSERT_TRUE(doc->openArchive(path.string()));
    ASSERT_EQ(doc->members().size(), 3u);
    // exitProgram closes the unmodified archive and must empty both lists.
    ASSERT_TRUE(doc->exitProgram());
    // Rows share their entries' keys: a row left behind would read freed memory.
    EXPECT_EQ(doc->headers().size(), 0u);
    EXPECT_EQ(doc->members().size(), 0u);
}

}  // namespace
}  // namespace tess::test
