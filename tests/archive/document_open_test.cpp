// Opening, listing, locking and closing an archive through the scripted UI.
#include <sys/stat.h>

#include <functional>

#include "document_fixture.h"
#include "support/catalogue_lookups.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// Three members with different ciphers and hashes; their contents are 5, 70000 and 0 bytes long,
// 70005 bytes in total.
ArchiveRecipe threeMembers() {
    ArchiveRecipe recipe;
    recipe.members = {
        {.name = "A.TXT", .path = "\\DOCS\\", .content = "alpha", .cipher = Cipher::Diamond2, .hash = Hash::Md5},
        {.name = "B.BIN",
         .path = "\\",
         .content = std::string(70000, 'b'),
         .cipher = Cipher::Blowfish,
         .hash = Hash::Ripemd160},
        {.name = "C.DAT", .path = "\\X\\Y\\", .content = "", .cipher = Cipher::Des, .hash = Hash::Sha1},
    };
    return recipe;
}

// A crafted archive whose entries all carry one key opens, lists and looks
// up like any other (the benchmark shows it costs no more than distinct keys).
TEST_F(DocumentTest, ArchiveOfManyIdenticalKeysOpensAndFindsTheFirstEntry) {
    constexpr int kCount = 40000;
    ArchiveComposer composer;
    const std::uint8_t data[1] = {7};
    for (int i = 0; i < kCount; ++i) {
        EntryHeader header;
        header.flags = makeEntryFlags(Cipher::Blowfish, Hash::Md5, false);
        header.fileSize = 1;
        // Each CRC holds its entry's index, so the CRC of an entry that is found shows which copy
        // was found.
        header.crc32 = static_cast<std::uint32_t>(i);
        header.digestLength = 16;
        composer.addMember(header, "SAME.TXT", "\\", data);
    }
    const fs::path path = dir / "same.kxa";
    writeBytes(path, composer.finish(ArchiveHeader{}));
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_EQ(doc->members().size(), static_cast<std::size_t>(kCount));
    EXPECT_EQ(doc->statusCount(), kCount);
    // Every member is one byte long, so the byte total equals the count.
    EXPECT_EQ(doc->statusBytes(), kCount);
    EXPECT_EQ(doc->rowText(0, 2), "1");
    const std::optional<EntryHeader> first = findInSaved(*doc, "\\SAME.TXT");
    ASSERT_TRUE(first.has_value());
    // CRC 0 is the first entry composed, so the look-up by key stops at the first match.
    EXPECT_EQ(first->crc32, 0u);
    // The first entry's data starts right after the archive header.
    EXPECT_EQ(first->dataStart, kArchiveHeaderSize);
    EXPECT_FALSE(findInSaved(*doc, "\\OTHER.TXT").has_value());
    // The header list matches without regard to case and also returns the first item's header.
    EXPECT_EQ(doc->headers().find("\\same.txt"), &doc->headers().items().begin()->header);  // the first entry
    EXPECT_TRUE(doc->close());
}

TEST_F(DocumentTest, OpeningAMissingPathCreatesAnEmptyArchiveThatCloseLeavesEmpty) {
    // Nothing exists at this path, so opening it creates a new, empty archive.
    const fs::path path = dir / "new.kxa";
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_TRUE(doc->isOpen());
    EXPECT_TRUE(doc->isNamed());
    EXPECT_TRUE(doc->fileCommandsAvailable());
    EXPECT_EQ(doc->members().size(), 0u);
    EXPECT_EQ(ui.titles.back(), "Tessarine - " + path.string());
    EXPECT_EQ(doc->statusText(), path.string() + "  0 Items  0 Bytes");
    // Each of the three working files is created with mode 0600, readable and writable by the
    // owner only.
    for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName}) {
        struct stat st {};
        ASSERT_EQ(::stat((work / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    // The data working file of a new archive holds 50 bytes before any member is added, the same
    // length as the empty archive opened further down.
    EXPECT_EQ(fs::file_size(work / kDataWorkFileName), 50u);

    ASSERT_TRUE(doc->close());
    EXPECT_FALSE(doc->isOpen());
    EXPECT_TRUE(fs::exists(path));
    // Closing a new archive that never got members leaves a zero-length file, not a 50-byte
    // archive.
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_FALSE(anyWorkFileLeft());
    EXPECT_EQ(ui.titles.back(), "");
    // Once closed, the status text loses the path but keeps the empty counts.
    EXPECT_EQ(ui.statusTexts.back(), "  0 Items  0 Bytes");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocumentTest, ListsRowsInReverseCatalogueOrderWithTheirTexts) {
    const fs::path path = writeArchive("three.kxa", threeMembers());
    settings.record.optionFlags = kOptionExtendedInfo;
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\X\\Y\\C.DAT", "\\B.BIN", "\\DOCS\\A.TXT"}));
    std::vector<std::string> listed;
    for (const auto& item : doc->headers().items()) listed.emplace_back(item.key);
    // The header list keeps catalogue order, while the rows shown above are reversed.
    EXPECT_EQ(listed, (std::vector<std::string>{"\\DOCS\\A.TXT", "\\B.BIN", "\\X\\Y\\C.DAT"}));

    // Columns: 1 holds date and time, 2 the size, 3 the cipher and 4 the hash; row 1 is B.BIN, row
    // 0 is C.DAT and row 2 is A.TXT.
    EXPECT_EQ(doc->rowText(1, 1), "05-07-2024 13:33");
    EXPECT_EQ(doc->rowText(1, 2), "70000");
    EXPECT_EQ(doc->rowText(1, 3), "BlowFish");
    EXPECT_EQ(doc->rowText(1, 4), "RAW-RMD");
    EXPECT_EQ(doc->rowText(0, 2), "0");
    EXPECT_EQ(doc->rowText(0, 3), "DES");
    EXPECT_EQ(doc->rowText(2, 3), "Diamond2");
    EXPECT_EQ(doc->rowText(2, 0), "");

    // 5 + 70000 + 0 = 70005 bytes over the three items.
    EXPECT_EQ(doc->statusText(), path.string() + "  3 Items  70005 Bytes");
    EXPECT_EQ(ui.statusTexts.back(), doc->statusText());
    EXPECT_EQ(doc->statusCount(), 3);

    // The catalogue look-ups compare exactly; the header list ignores case.
    ASSERT_TRUE(findInSaved(*doc, "\\B.BIN").has_value());
    EXPECT_EQ(findInSaved(*doc, "\\B.BIN")->storedSize, 70000u);
    EXPECT_FALSE(findInSaved(*doc, "\\b.bin").has_value());
    EXPECT_NE(doc->headers().find("\\b.bin"), nullptr);
    // Opening adds nothing to the pending catalogue, so only the saved look-up finds B.BIN.
    EXPECT_FALSE(findInPending(*doc, "\\B.BIN").has_value());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocumentTest, RemovedRowsTakeTheirEntriesAlong) {
    const fs::path path = writeArchive("three.kxa", threeMembers());
    ASSERT_TRUE(doc->openArchive(path.string()));
    ASSERT_EQ(doc->rowText(1, 2), "70000");
    // Row 1 (B.BIN) goes, and index 7, beyond the three rows, is skipped.
    doc->removeMembers({1, 7});  // a row past the end stays out of it
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\X\\Y\\C.DAT", "\\DOCS\\A.TXT"}));
    // After the removal, row 1 is A.TXT with its 5 bytes.
    EXPECT_EQ(doc->rowText(1, 2), "5");
    EXPECT_EQ(doc->headers().find("\\B.BIN"), nullptr);
    EXPECT_EQ(doc->deleted().keys(), (std::vector<std::string>{"\\B.BIN"}));
    // The status text is only rebuilt by refreshStatus, not by the removal itself.
    doc->refreshStatus();
    EXPECT_EQ(doc->statusText(), path.string() + "  2 Items  5 Bytes");
}

TEST_F(DocumentTest, ClosingWithoutChangesLeavesTheFileUntouched) {
    const fs::path path = writeArchive("keep.kxa", threeMembers());
    const std::vector<std::uint8_t> before = readBytes(path);
    // The modification time is checked as well as the bytes, so even a rewrite with the same
    // content would fail the test.
    const fs::file_time_type stamp = fs::last_write_time(path);
    ASSERT_TRUE(doc->openArchive(path.string()));
    const fs::path viewed = dir / "viewed.tmp";
    writeBytes(viewed, {1});
    // A registered view temp file is deleted by close, even though it lies outside the working
    // directory.
    doc->registerViewTempFile(viewed);
    ASSERT_TRUE(doc->close());
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(fs::last_write_time(path), stamp);
    EXPECT_FALSE(anyWorkFileLeft());
    EXPECT_FALSE(fs::exists(viewed));
    EXPECT_EQ(doc->headers().size(), 0u);
    EXPECT_EQ(doc->members().size(), 0u);
    EXPECT_EQ(doc->path(), "");
}

TEST_F(DocumentTest, FiftyByteArchiveOpensWithNoMembers) {
    const fs::path path = dir / "empty.kxa";
    writeBytes(path, emptyArchive());
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_EQ(doc->members().size(), 0u);
    // An archive with no members has its catalogue start right at the end of the 50-byte header.
    EXPECT_EQ(doc->store().header().catalogueOffset, 50u);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocumentTest, AnUnopenableArchiveShowsTheErrno) {
    const fs::path path = dir / "folder.kxa";
    // A directory at the path can be neither opened as an archive nor created as one.
    fs::create_directory(path);  // neither an existing file nor creatable
    EXPECT_FALSE(doc->openArchive(path.string()));
    EXPECT_FALSE(doc->isOpen());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "ERRNO: 21 Error Opening " + path.string());
    EXPECT_EQ(ui.messages[0].caption, "ERROR");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(anyWorkFileLeft());
}

// Opening and creating both fail on a link to a missing file: it is refused
// at once, by a writer (which locks) and a reader alike, and nothing is made
// where the link points.
TEST_F(DocumentTest, ALinkToAMissingFileIsRefusedWithoutCreatingItsTarget) {
    const fs::path path = dir / "dangling.kxa";
    // One link points into a directory that does not exist; the other points at a missing file in
    // a directory that does.
    fs::create_directory_symlink(dir / "nowhere" / "a.kxa", path);
    fs::create_symlink(dir / "missing.kxa", dir / "dangling-here.kxa");
    for (const fs::path& link : {path, dir / "dangling-here.kxa"}) {
        for (const bool writer : {true, false}) {
            SCOPED_TRACE(link.string() + (writer ? " writer" : " reader"));
            ui.messages.clear();
            // A writer sets a no-wait change lock, and a reader sets none; both must be refused
            // the same way.
            doc->setChangeLock(writer ? std::optional(LockWait::NoWait) : std::nullopt);
            EXPECT_FALSE(doc->openArchive(link.string()));
            EXPECT_FALSE(doc->isOpen());
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_EQ(ui.messages[0].text,
                      link.string() + " is a symbolic link to a missing file, so it cannot be opened or created");
            EXPECT_EQ(ui.messages[0].caption, "ERROR");
            EXPECT_TRUE(fs::is_symlink(link));
            // The link's target is still missing afterwards, so the refused open created nothing
            // through the link.
            EXPECT_FALSE(fs::exists(dir / "missing.kxa"));
            EXPECT_FALSE(anyWorkFileLeft());
        }
    }
}

TEST_F(DocumentTest, WorkingFilesThatCannotBeMadeEndTheOpen) {
    struct Case {
        const char* blocked;
        const char* message;
    };
    const Case cases[] = {
        {kDataWorkFileName, "Error Opening xxTEMPVOL.IG"},
        {kPendingCatalogueName, "Unable to Open xxTEMPHDR.IG"},
        {kCatalogueCopyName, "Unable to Open xxORGTEMP.IG"},
    };
    const fs::path path = writeArchive("three.kxa", threeMembers());
    const std::vector<std::uint8_t> before = readBytes(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        // Putting a directory at a working file's name makes that file fail to open; the nested
        // entry makes the directory non-empty, which is why remove_all clears it at the end of
        // each case.
        fs::create_directory(work / c.blocked);  // a directory cannot be opened as a file
        fs::create_directory(work / c.blocked / "keep");
        ui.messages.clear();
        EXPECT_FALSE(doc->openArchive(path.string()));
        EXPECT_FALSE(doc->isOpen());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.message);
        EXPECT_EQ(ui.messages[0].caption, "ERROR");
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
        for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName}) {
            // Whichever working files the open had already made before the failure must be gone
            // again.
            if (name == std::string(c.blocked)) continue;
            EXPECT_FALSE(fs::exists(work / name)) << name;
        }
        EXPECT_EQ(readBytes(path), before);
        fs::remove_all(work / c.blocked);
    }
}

// An archive made elsewhere may hold one key twice: a look-up by key finds
// the first entry, but each row shows its own.
TEST_F(DocumentTest, EachRowOfADuplicatedKeyShowsItsOwnEntry) {
    ArchiveRecipe recipe;
    // The first two names differ only in case, and the first and third are identical.
    recipe.members = {{.name = "SAME.TXT", .content = "first"},
                      {.name = "same.txt", .content = "second!"},
                      {.name = "SAME.TXT", .content = "third entry", .date = 0x58A8}};
    ASSERT_TRUE(doc->openArchive(writeArchive("dups.kxa", recipe).string()));
    EXPECT_EQ(findInSaved(*doc, "\\SAME.TXT")->storedSize, 5u);
    EXPECT_EQ(findInSaved(*doc, "\\same.txt")->storedSize, 7u);
    // Exact look-ups tell SAME.TXT (5 bytes) from same.txt (7 bytes); the case-blind header list
    // returns the first entry.
    EXPECT_EQ(doc->headers().find("\\Same.Txt")->storedSize, 5u);
    // Rows in reverse catalogue order, each with its entry's columns.
    EXPECT_EQ(doc->rowText(0, 2), "11");
    EXPECT_EQ(doc->rowText(0, 1), "05-08-2024 13:33");
    EXPECT_EQ(doc->rowText(1, 2), "7");
    EXPECT_EQ(doc->rowText(2, 2), "5");
    EXPECT_EQ(doc->rowText(2, 1), "05-07-2024 13:33");
    // 5 + 7 + 11 = 23 bytes over three items.
    EXPECT_EQ(doc->statusText(), doc->path() + "  3 Items  23 Bytes");
    // A row without a header counts as an item but adds no bytes.
    doc->insertRow("\\NOT-LISTED.TXT");
    doc->refreshStatus();
    EXPECT_EQ(doc->statusText(), doc->path() + "  4 Items  23 Bytes");
    EXPECT_EQ(doc->rowText(0, 1), "");
}

// --- untrusted bytes ---

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Writes little-endian, lowest byte first, matching getU32.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t getU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is cast to 32-bit unsigned before the 24-bit shift so that it never lands in an
    // int's sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

TEST_F(DocumentTest, DamagedOrForeignFilesAreRefusedWithNothingLeftBehind) {
    ArchiveRecipe recipe;
    recipe.members = {{.name = "ONE.TXT", .content = "0123456789"}, {.name = "TWO.TXT", .content = "abc"}};
    const std::vector<std::uint8_t> good = buildArchive(recipe);
    // The catalogue offset is stored at byte 6; here it is 50 header bytes plus the 10 + 3 data
    // bytes.
    const std::uint32_t catalogue = getU32(good, 6);                  // 50 + 13
    // The second entry starts after the first entry's fixed header, its 7-byte name and its 1-byte
    // path.
    const std::size_t entry2 = catalogue + kEntryHeaderSize + 7 + 1;  // after "ONE.TXT" and "\"
    using Edit = std::function<void(std::vector<std::uint8_t>&)>;
    struct Case {
        const char* name;
        Edit edit;
        std::string message;
    };
    // Expected texts come from archiveDefectMessage, so these cases follow the open's own wording.
    const std::string tooShort(archiveDefectMessage(ArchiveDefect::TooShort));
    const std::string range(archiveDefectMessage(ArchiveDefect::CatalogueRange));
    const std::string overrun(archiveDefectMessage(ArchiveDefect::EntryOverrun));
    const std::string longName(archiveDefectMessage(ArchiveDefect::NameTooLong));
    const std::string data(archiveDefectMessage(ArchiveDefect::DataRange));
    // As the case names show, header bytes 6 and 10 hold the catalogue offset and length, and 44
    // and 46 hold the version and structure marker; within an entry, +8, +12 and +20 hold data
    // start, data end and stored size, and +82 and +84 hold the name and path lengths. In the wrap
    // case, offset plus length overflows 32 bits and lands exactly on the file size.
    const Case cases[] = {
        {"one byte", [](auto& b) { b.resize(1); }, tooShort},
        {"49 bytes", [](auto& b) { b.resize(49); }, tooShort},
        {"bad signature", [](auto& b) { b[0] = 0x48; }, "Incorrect signature"},
        {"version 12", [](auto& b) { putU16(b, 44, 12); }, "Incapable of working with Archive Version"},
        {"version 14, marker wrong too", [](auto& b) { putU16(b, 44, 14), putU32(b, 46, 0); },
         "Incapable of working with Archive Version"},
        {"other structure marker", [](auto& b) { putU32(b, 46, 2557848); }, "Does not recognize Archive Structure!!"},
        {"catalogue offset beyond the end", [](auto& b) { putU32(b, 6, 100000); }, range},
        {"catalogue offset inside the header", [](auto& b) { putU32(b, 6, 20), putU32(b, 10, getU32(b, 10) + 43); },
         range},
        {"catalogue length beyond the end", [](auto& b) { putU32(b, 10, getU32(b, 10) + 1); }, range},
        {"catalogue stops before the end", [](auto& b) { b.push_back(0); }, range},
        // 0xFFFFFF00 + 0x1FF is the file size modulo 2^32.
        {"offset plus length wraps around", [](auto& b) { putU32(b, 6, 0xFFFFFF00u), putU32(b, 10, 0x1FF); }, range},
        {"entry cut inside its header",
         [&](auto& b) { b.resize(entry2 + 40), putU32(b, 10, static_cast<std::uint32_t>(entry2 + 40 - catalogue)); },
         overrun},
        {"path runs past the end", [&](auto& b) { putU16(b, entry2 + 84, 2); }, overrun},
        {"name runs past the end",
         [&](auto& b) { putU16(b, entry2 + 82, 200), putU32(b, 10, getU32(b, 10) + 100), b.resize(b.size() + 100); },
         overrun},
        {"name longer than 259", [&](auto& b) { putU16(b, catalogue + 82, 260); }, longName},
        {"path longer than 259", [&](auto& b) { putU16(b, entry2 + 84, 0xFFFF); }, longName},
        {"data start inside the header", [&](auto& b) { putU32(b, catalogue + 8, 49); }, data},
        {"data end before data start", [&](auto& b) { putU32(b, entry2 + 12, 55); }, data},
        {"data end inside the catalogue", [&](auto& b) { putU32(b, entry2 + 12, catalogue + 1); }, data},
        {"stored size differs", [&](auto& b) { putU32(b, catalogue + 20, 11); }, data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy of the good bytes, so exactly one defect is present at a
        // time.
        std::vector<std::uint8_t> bytes = good;
        c.edit(bytes);
        const fs::path path = dir / "damaged.kxa";
        writeBytes(path, bytes);
        ui.messages.clear();
        EXPECT_FALSE(doc->openArchive(path.string()));
        EXPECT_FALSE(doc->isOpen());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.message);
        EXPECT_EQ(ui.messages[0].caption, "ERROR");
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
        EXPECT_FALSE(anyWorkFileLeft());
        // A refused file is left byte for byte as it was written.
        EXPECT_EQ(readBytes(path), bytes);
        EXPECT_EQ(doc->members().size(), 0u);
    }
    // The untouched archive still opens.
    writeBytes(dir / "good.kxa", good);
    // After every refusal the same document can still open a sound archive.
    EXPECT_TRUE(doc->openArchive((dir / "good.kxa").string()));
}

// --- locked archives ---

ArchiveRecipe mixedLocked() {
    // One plain member and two with scrambled names, under lock key "tiger".
    ArchiveRecipe recipe;
    recipe.locked = true;
    recipe.lockKey = "tiger";
    recipe.members = {
        {.name = "PLAIN.TXT", .path = "\\", .content = "p"},
        {.name = "HIDDEN.TXT", .path = "\\SECRET\\", .content = "h", .scrambled = true},
        {.name = "ALSO.TXT", .path = "\\SECRET\\", .content = "a", .scrambled = true},
    };
    return recipe;
}

TEST_F(DocumentTest, EmptyOpenWithScramblingAsksForTheLockKey) {
    setScramble(true);
    // Each scripted answer pairs whether the prompt was accepted with the text that was typed.
    ui.texts.push_back({true, "tiger"});
    ASSERT_TRUE(doc->openArchive((dir / "fresh.kxa").string()));
    ASSERT_EQ(ui.textPrompts.size(), 1u);
    EXPECT_EQ(ui.textPrompts[0], "Enter the key to LOCK this archive");
    // The log records the prompt's caption ahead of its text.
    EXPECT_EQ(ui.log[0], "text:Archive Password:Enter the key to LOCK this archive");
    EXPECT_TRUE(doc->store().keys().lockKeyEntered());
}

TEST_F(DocumentTest, LockPromptCancelledStillBuildsTheSchedule) {
    setScramble(true);
    // Cancelling the lock prompt still leaves the lock key marked as entered.
    ui.texts.push_back({false, "ignored"});
    ASSERT_TRUE(doc->openArchive((dir / "fresh.kxa").string()));
    EXPECT_TRUE(doc->store().keys().lockKeyEntered());
}

TEST_F(DocumentTest, LockedArchiveOpensAfterTheUnlockPromptWithPlainNames) {
    setScramble(true);
    const fs::path path = writeArchive("locked.kxa", mixedLocked());
    ui.texts.push_back({true, "tiger"});
    ASSERT_TRUE(doc->openArchive(path.string()));
    // Exactly one unlock prompt appears, and the rows then show the names unscrambled.
    EXPECT_EQ(ui.textPrompts, (std::vector<std::string>{"Archive is locked! Enter the key to UNLOCK the archive"}));
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\SECRET\\ALSO.TXT", "\\SECRET\\HIDDEN.TXT", "\\PLAIN.TXT"}));
    EXPECT_TRUE(findInSaved(*doc, "\\SECRET\\HIDDEN.TXT").has_value());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocumentTest, ScrambledEntriesAskForTheLockKeyOnceWhileListing) {
    // With scrambling off, the unlock prompt is skipped and the first scrambled name met while
    // listing raises the lock prompt instead.
    const fs::path path = writeArchive("locked.kxa", mixedLocked());  // scrambling off in the settings
    ui.texts.push_back({true, "tiger"});
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_EQ(ui.textPrompts, (std::vector<std::string>{"Enter the key to LOCK this archive"}));
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\SECRET\\ALSO.TXT", "\\SECRET\\HIDDEN.TXT", "\\PLAIN.TXT"}));
}

// An archive never saved with scrambling on and holding no scrambled name is
// not locked: with scrambling on it opens without an unlock prompt, so that
// scrambled members can be added to it.
TEST_F(DocumentTest, ArchiveNeverLockedOpensWithScramblingOnWithoutAPrompt) {
    setScramble(true);
    // This archive has no scrambled names and its lock fields are zero.
    const fs::path path = writeArchive("plain.kxa", threeMembers());  // lock fields zero
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_TRUE(ui.textPrompts.empty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(doc->members().size(), 3u);
    EXPECT_FALSE(doc->store().keys().lockKeyEntered());
}

// Scrambled names under lock fields that do not hold are still refused.
TEST_F(DocumentTest, ScrambledNamesWithoutLockFieldsFailTheUnlockCheck) {
    setScramble(true);
    ArchiveRecipe recipe = mixedLocked();
    // The names stay scrambled, but the lock fields are written as zero.
    recipe.locked = false;  // lock fields zero
    const fs::path path = writeArchive("broken.kxa", recipe);
    const std::vector<std::uint8_t> before = readBytes(path);
    ui.texts.push_back({true, "tiger"});
    EXPECT_FALSE(doc->openArchive(path.string()));
    EXPECT_FALSE(doc->isOpen());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "This ARCHIVE has been scrambled\r\nYour UNLOCK key is incorrect");
    EXPECT_EQ(ui.messages[0].caption, "FATAL ERROR");
    // This refusal has a different caption and shows no icon, unlike the defect errors.
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::None);
    EXPECT_FALSE(anyWorkFileLeft());
    EXPECT_EQ(readBytes(path), before);
}

// Names long enough for a wrong lock key to show: the scrambling stream
// starts from the IV itself, so only the bytes after the eighth of a name or
// path depend on the key.
ArchiveRecipe longScrambledNames() {
    ArchiveRecipe recipe;
    recipe.locked = true;
    recipe.lockKey = "tiger";
    recipe.members = {
        {.name = "PLAIN.TXT", .path = "\\", .content = "p"},
        {.name = "QUARTERLY-FIGURES.TXT", .path = "\\CONFIDENTIAL\\", .content = "q", .scrambled = true},
        {.name = "BOARD-MINUTES.DOC", .path = "\\CONFIDENTIAL\\", .content = "b", .scrambled = true},
    };
    return recipe;
}

// The lock verifier accepts any key; names decoded into control bytes do not.
// The open says so and asks again until the key fits or the prompt is
// cancelled.
TEST_F(DocumentTest, WrongLockKeyIsToldAndAskedAgain) {
    struct Case {
        const char* what;
        bool scramble;  // the unlock prompt, or the lock prompt while listing
        const char* prompt;
    };
    const Case cases[] = {
        {"unlock prompt", true, "Archive is locked! Enter the key to UNLOCK the archive"},
        {"lock prompt", false, "Enter the key to LOCK this archive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setScramble(c.scramble);
        ui.textPrompts.clear();
        ui.messages.clear();
        const fs::path path = writeArchive("locked.kxa", longScrambledNames());
        // Two wrong keys and then the right one give three prompts and two messages.
        ui.texts = {{true, "wrong"}, {true, "also wrong"}, {true, "tiger"}};
        ASSERT_TRUE(doc->openArchive(path.string()));
        EXPECT_EQ(ui.textPrompts, std::vector<std::string>(3, c.prompt));
        ASSERT_EQ(ui.messages.size(), 2u);
        EXPECT_EQ(ui.messages[0].text, "The lock key does not fit this archive.");
        EXPECT_EQ(ui.messages[0].caption, "Archive Password");
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\CONFIDENTIAL\\BOARD-MINUTES.DOC",
                                                       "\\CONFIDENTIAL\\QUARTERLY-FIGURES.TXT", "\\PLAIN.TXT"}));
        EXPECT_TRUE(findInSaved(*doc, "\\CONFIDENTIAL\\BOARD-MINUTES.DOC").has_value());
        ASSERT_TRUE(doc->close());

        // Cancel when asked again ends the open, with nothing left behind.
        ui.messages.clear();
        // A wrong key and then a cancelled prompt give one message and end the open.
        ui.texts = {{true, "wrong"}, {false, ""}};
        EXPECT_FALSE(doc->openArchive(path.string()));
        EXPECT_FALSE(doc->isOpen());
        EXPECT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(doc->members().size(), 0u);
        EXPECT_FALSE(anyWorkFileLeft());
    }
}

TEST_F(DocumentTest, WithoutRetryAWrongLockKeyFailsTheOpenSilently) {
    const fs::path path = writeArchive("locked.kxa", longScrambledNames());
    const std::vector<std::uint8_t> before = readBytes(path);
    // With retry off, a wrong key gives a single prompt, no message and a set lockKeyRejected
    // flag.
    doc->setLockKeyRetry(false);
    ui.texts = {{true, "wrong"}};
    EXPECT_FALSE(doc->openArchive(path.string()));
    EXPECT_TRUE(doc->lockKeyRejected());
    EXPECT_EQ(ui.textPrompts.size(), 1u);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(anyWorkFileLeft());
    EXPECT_EQ(readBytes(path), before);
    // A later open with the right key clears the flag again.
    ui.texts = {{true, "tiger"}};
    ASSERT_TRUE(doc->openArchive(path.string()));
    EXPECT_FALSE(doc->lockKeyRejected());
}

// Look-ups and the save may run on a worker: they never ask for the lock key.
// Without one, scrambled names are an error value.
TEST_F(DocumentTest, WorkerSideNeverAsksForTheLockKey) {
    const fs::path path = writeArchive("locked.kxa", mixedLocked());
    ui.texts = {{true, "tiger"}};
    ASSERT_TRUE(doc->openArchive(path.string()));
    // Drops the entered lock key, as a worker without one would see things.
    doc->store().keys().forgetLockKeyEntered();
    // A queued answer that must stay unused: the prompt count checked later proves nothing asked.
    ui.texts = {{true, "tiger"}};
    const Result<std::optional<EntryHeader>> found = doc->store().lookUpSaved("\\SECRET\\HIDDEN.TXT");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code, ErrorCode::NoLockKey);
    EXPECT_TRUE(doc->store().lookUpSaved("\\PLAIN.TXT").ok());  // plain entries still read
    doc->setModified();
    ClosePlan plan;
    ASSERT_TRUE(doc->prepareClose(plan));
    // Runs the close with no progress control; the scrambled names make the plan fail instead of
    // prompting.
    doc->store().runClose(plan, nullptr);
    EXPECT_TRUE(plan.failed);
    EXPECT_EQ(plan.failure, "Scrambled member names cannot be read without the lock key.");
    EXPECT_EQ(ui.textPrompts.size(), 1u);  // only the open's
    // finishClose still runs after the failed plan, in the same order closeInSteps uses.
    doc->finishClose(plan);
}

TEST_F(DocumentTest, LookUpsReportAMissingWorkingFile) {
    const fs::path path = writeArchive("three.kxa", threeMembers());
    ASSERT_TRUE(doc->openArchive(path.string()));
    // The catalogue copy vanishes after the open; the look-up then reports the missing file by
    // name instead of finding the entry.
    fs::remove(work / kCatalogueCopyName);
    EXPECT_FALSE(findInSaved(*doc, "\\B.BIN").has_value());
    fs::remove(work / kPendingCatalogueName);
    EXPECT_FALSE(findInPending(*doc, "\\B.BIN").has_value());
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "xxORGTEMP.IG");
    EXPECT_EQ(ui.messages[0].caption, "DNE");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::None);
    EXPECT_EQ(ui.messages[1].text, "xxTEMPHDR.IG");
}

TEST_F(DocumentTest, RefusesAWorkingDirectoryOthersCouldReach) {
    ::chmod(work.c_str(), 0755);
    EXPECT_FALSE(doc->openArchive((dir / "a.kxa").string()));
    ASSERT_EQ(ui.messages.size(), 1u);
    // rfind from position 0 only matches at the start, so this checks that the message begins with
    // the prefix.
    EXPECT_EQ(ui.messages[0].text.rfind("Unsafe working directory: ", 0), 0u);
    EXPECT_FALSE(fs::exists(dir / "a.kxa"));
    EXPECT_FALSE(fs::exists(work / kDataWorkFileName));
}

}  // namespace
}  // namespace tess::test
