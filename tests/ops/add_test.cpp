#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>

#include "crypto/crc32.h"
#include "crypto/digest.h"
#include "ops/add_member.h"
#include "ops/jobs.h"
#include "ops/operation_support.h"
#include "ops/ops_fixture.h"
#include "ops/size_scan.h"
#include "platform/dir_search.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// Removes a tree too deep for path-based removal, through directory handles.
void removeDeepTree(const fs::path& parent, const std::string& level, int depth) {
    std::vector<int> fds{::open(parent.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < depth; ++i) fds.push_back(::openat(fds.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
    for (int i = depth; i > 0; --i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i - 1);
        ::unlinkat(fds[static_cast<std::size_t>(i)], name, 0);
        ::close(fds[static_cast<std::size_t>(i)]);
        ::unlinkat(fds[static_cast<std::size_t>(i) - 1], level.c_str(), AT_REMOVEDIR);
    }
    ::close(fds[0]);
}

class AddTest : public OpsTest {
protected:
    std::string key(const std::string& relativeFolder, const std::string& name) const {
        return memberPathFromDirectory(sourceDir() + relativeFolder) + name;
    }
    std::vector<std::string> sortedRows() const {
        auto keys = rowKeys();
        std::sort(keys.begin(), keys.end());
        return keys;
    }
};

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

TEST_F(AddTest, FolderAddWritesTheEntryValuesOfEachFile) {
    const std::map<std::string, std::string> files{{"a.txt", "alpha"}, {"Big.bin", pattern(150000)}, {"empty", ""}};
    for (const auto& [name, content] : files) writeSource(name, content);
    openArchive();
    useCipher(2, 1);  // Blowfish, MD5
    const OperationOutcome outcome = addFolder("pw", false, true);
    EXPECT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.succeeded, 3u);
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_TRUE(ui.results.empty());
    EXPECT_TRUE(doc->isModified());
    EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), "Encrypting: " + sourceDir() + "a.txt"),
              ui.itemTexts.end());

    saveAndReopen();
    const ParsedArchive parsed = parseArchive(archivePath);
    ASSERT_EQ(parsed.entries.size(), 3u);
    for (const StoredEntry& e : parsed.entries) {
        const auto it =
            std::find_if(files.begin(), files.end(), [&](const auto& f) { return upperAscii(f.first) == e.name; });
        ASSERT_NE(it, files.end()) << e.name;
        const std::string& content = it->second;
        const EntryHeader& h = e.header;
        EXPECT_EQ(e.path, memberPathFromDirectory(sourceDir()));
        EXPECT_EQ(h.flags, 0x0045);  // bits 0 and 6, Blowfish, MD5
        EXPECT_EQ(h.fileSize, content.size());
        EXPECT_EQ(h.storedSize, content.size());
        EXPECT_EQ(h.dataEnd - h.dataStart, content.size());
        EXPECT_EQ(h.crc32, crc32(content.data(), content.size()));
        EXPECT_EQ(h.attributes, 0x20u);
        EXPECT_EQ(h.digestLength, 16);
        EXPECT_EQ(h.reserved, (std::array<std::uint8_t, 4>{}));
        EXPECT_EQ(h.reserved2, 0);
        EXPECT_TRUE(verifierMatches(Hash::Md5, "pw", h.iv.data(), h.verifier.data()));
        const DirEntry found = searchDirectory(sourceDir() + it->first).front();
        EXPECT_EQ(h.date, found.dosDate);
        EXPECT_EQ(h.time, found.dosTime);
    }
}

TEST_F(AddTest, FilesAndFoldersWithOtherAttributesAreSkippedAndListedNotReported) {
    writeSource("plain.txt", "1");
    chmod(writeSource("locked.txt", "2").c_str(), 0444);
    writeSource(".hidden", "3");
    symlink("plain.txt", (dir / "src" / "link.txt").c_str());
    mkfifo((dir / "src" / "pipe").c_str(), 0644);
    writeSource("sub/inner.txt", "4");
    writeSource(".git/config", "5");
    symlink("sub", (dir / "src" / "linked-folder").c_str());
    openArchive();

    const OperationOutcome flat = addFolder("pw", false, true);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{key("", "PLAIN.TXT")}));
    EXPECT_EQ(flat.failed, 0u);

    const OperationOutcome deep = addFolder("pw", true, true);  // the second add finds PLAIN.TXT again
    EXPECT_EQ(sortedRows(), (std::vector<std::string>{key("", "PLAIN.TXT"), key("sub/", "INNER.TXT")}));
    EXPECT_EQ(allResults(), key("", "PLAIN.TXT") + " already exists\r\n");
    EXPECT_TRUE(ui.messages.empty());

    // Left out by policy, not failed: each with its reason, the hidden folder
    // (not entered) among them.
    std::vector<std::pair<std::string, SkipReason>> skipped;
    for (const SkippedFile& f : deep.skipped) skipped.emplace_back(f.path.substr(sourceDir().size()), f.reason);
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, (std::vector<std::pair<std::string, SkipReason>>{{".git", SkipReason::Hidden},
                                                                        {".hidden", SkipReason::Hidden},
                                                                        {"link.txt", SkipReason::Link},
                                                                        {"linked-folder", SkipReason::Link},
                                                                        {"locked.txt", SkipReason::ReadOnly},
                                                                        {"pipe", SkipReason::Special}}));
    EXPECT_EQ(flat.skipped.size(), 5u);  // without recurse no folder is a candidate, .git included
}

TEST_F(AddTest, AllFilesAddsHiddenAndReadOnlyFilesButNeverLinksOrSpecialFiles) {
    writeSource("plain.txt", "1");
    chmod(writeSource("locked.txt", "22").c_str(), 0444);
    writeSource(".hidden", "333");
    writeSource(".git/config", "4444");
    symlink("plain.txt", (dir / "src" / "link.txt").c_str());
    mkfifo((dir / "src" / "pipe").c_str(), 0644);
    openArchive();
    queuePassword("pw");
    ui.addDialogs.push_back(AddFilesRecord{sourceDir(), "*.*", 1, 0});
    AddOptions options;
    options.allFiles = true;
    const OperationOutcome outcome = runJobInline(*doc, *makeAddFolderJob(*doc, options), ui.control);
    EXPECT_EQ(sortedRows(), (std::vector<std::string>{".HIDDEN", "CONFIG", "LOCKED.TXT", "PLAIN.TXT"}));
    EXPECT_EQ(sizeOfMatchingFiles(sourceDir() + "*.*", "*.*", true, nullptr, true), 10u);  // the same files
    ASSERT_EQ(outcome.skipped.size(), 2u);
    EXPECT_EQ(outcome.skipped[0].reason, SkipReason::Link);
    EXPECT_EQ(outcome.skipped[1].reason, SkipReason::Special);
}

TEST_F(AddTest, FoldersAndFilesThatCannotBeReadAreReportedWithTheReason) {
    // Folder paths beyond the system's limit cannot be opened, and a file
    // whose own path is too long cannot be read, whoever runs the test.
    writeSource("top.txt", "top");
    const std::string level(200, 'd');
    std::string relative;
    int depth = 0;
    while ((sourceDir() + relative).size() < PATH_MAX + 400) {
        relative += level + "/";
        ++depth;
    }
    // Made through directory handles: the full paths are too long for mkdir.
    int fd = ::open(sourceDir().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::size_t reachable = 1;  // top.txt
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        // Names of one length, each its own: without folder names every
        // file is stored under its bare name.
        char name[16];
        std::snprintf(name, sizeof name, "f%04d", i);
        const int file = ::openat(fd, name, O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, "x", 1), 1);
        ::close(file);
    }
    ::close(fd);
    for (std::string path = sourceDir(); path.size() + level.size() + 1 + 5 < PATH_MAX; path += level + "/")
        ++reachable;  // folders whose file can still be named
    openArchive();
    const OperationOutcome outcome = addFolder("pw", true, false);
    // Every file is either added or reported: none disappears without a word.
    std::size_t reported = 0;
    for (const MemberOutcome& m : outcome.members)
        if (m.result == MemberResult::IoError) {
            EXPECT_EQ(m.error, ENAMETOOLONG) << m.key;
            ++reported;
        }
    EXPECT_EQ(outcome.succeeded, reachable);
    EXPECT_GE(reported, 1u);
    EXPECT_EQ(outcome.failed, reported);
    EXPECT_NE(allResults().find(" could not be read (File name too long)\r\n"), std::string::npos) << allResults();
    removeDeepTree(dir / "src", level, depth);
}

TEST_F(AddTest, TheArchiveAndTheWorkingFilesAreNeverAddedIntoThemselves) {
    writeSource("plain.txt", "1");
    openArchive("src/inside.kxa");  // the archive lies in the folder being added
    saveAndReopen();
    ui.addDialogs.push_back(AddFilesRecord{work.string() + "/", "*.*", 1, 0});
    queuePassword("pw");
    const OperationOutcome own = addFromFolder(*doc, &ui.control);
    EXPECT_EQ(own.succeeded, 0u);
    EXPECT_FALSE(own.skipped.empty());
    for (const SkippedFile& f : own.skipped) EXPECT_EQ(f.reason, SkipReason::ArchiveItself) << f.path;

    const OperationOutcome outcome = addFolder("pw", false, false);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"PLAIN.TXT"}));
    ASSERT_EQ(outcome.skipped.size(), 1u);
    EXPECT_EQ(outcome.skipped[0].path, sourceDir() + "inside.kxa");
    EXPECT_EQ(outcome.skipped[0].reason, SkipReason::ArchiveItself);
}

TEST_F(AddTest, MaskChoosesFilesAndThePreScanCountsOnlyThose) {
    writeSource("a.txt", std::string(100, 'a'));
    writeSource("b.doc", std::string(100000, 'b'));
    openArchive();
    addFolder("pw", false, false, "*.TXT");
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"A.TXT"}));
    // Only the matching file was counted, and all of it was done.
    EXPECT_EQ(ui.control.total(), 100u);
    EXPECT_EQ(ui.control.done(), 100u);
}

TEST_F(AddTest, SameFolderTwiceWithFolderInfoReportsEachDuplicate) {
    writeSource("a.txt", "x");
    writeSource("b.txt", "y");
    openArchive();
    addFolder("pw", false, true);
    const OperationOutcome second = addFolder("pw", false, true);
    EXPECT_EQ(second.succeeded, 0u);
    EXPECT_EQ(second.failed, 2u);
    EXPECT_EQ(rowKeys().size(), 2u);
    ASSERT_EQ(ui.results.size(), 1u);
    EXPECT_EQ(ui.results[0], key("", "A.TXT") + " already exists\r\n" + key("", "B.TXT") + " already exists\r\n");
}

// Without folder names every file is stored under its bare name: the
// duplicate test looks up that key, so files of one name in different folders
// (and the same folder added again) are refused instead of stored twice.
TEST_F(AddTest, WithoutFolderInfoFilesOfOneNameAreRefusedAsDuplicates) {
    writeSource("a.txt", "x");
    writeSource("jan/report.txt", "january");
    writeSource("feb/report.txt", "february");
    openArchive();
    const OperationOutcome first = addFolder("pw", true, false);
    EXPECT_EQ(first.succeeded, 2u);
    EXPECT_EQ(first.failed, 1u);
    EXPECT_EQ(sortedRows(), (std::vector<std::string>{"A.TXT", "REPORT.TXT"}));
    EXPECT_EQ(allResults(), "REPORT.TXT already exists\r\n");

    const OperationOutcome again = addFolder("pw", true, false);
    EXPECT_EQ(again.succeeded, 0u);
    EXPECT_EQ(again.failed, 3u);
    EXPECT_EQ(rowKeys().size(), 2u);
    saveAndReopen();
    const ParsedArchive parsed = parseArchive(archivePath);
    ASSERT_EQ(parsed.entries.size(), 2u);
    for (const StoredEntry& e : parsed.entries) EXPECT_EQ(e.path, "");
}

// Files named one by one are tested under the key each found file gets, so a
// wildcard in the path given does not let a duplicate through.
TEST_F(AddTest, NamedFilesWithWildcardsAreTestedUnderTheirOwnKeys) {
    writeSource("one.txt", "1");
    openArchive();
    queuePassword("pw");
    EXPECT_EQ(addDroppedFile(*doc, sourceDir() + "one.txt").succeeded, 1u);
    queuePassword("pw");
    const OperationOutcome again = addDroppedFile(*doc, sourceDir() + "*.txt");
    EXPECT_EQ(again.succeeded, 0u);
    EXPECT_EQ(again.failed, 1u);
    EXPECT_EQ(allResults(), key("", "ONE.TXT") + " already exists\r\n");
    EXPECT_EQ(rowKeys().size(), 1u);
}

// Replacing on purpose: the saved member of the key goes at the save, the new
// one takes its place; a key added since the open is still refused.
TEST_F(AddTest, ReplaceDropsTheSavedMemberOfTheKey) {
    const fs::path file = writeSource("r.txt", "old content");
    openArchive();
    queuePassword("pw");
    addDroppedFile(*doc, file.string());
    saveAndReopen();
    writeSource("r.txt", "new content!");
    AddOptions replacing;
    replacing.sameKey = SameKey::Replace;
    queuePassword("pw");
    const OperationOutcome replaced =
        runJobInline(*doc, *makeAddFilesJob(*doc, {file.string()}, replacing), ui.control);
    EXPECT_EQ(replaced.succeeded, 1u);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{key("", "R.TXT")}));
    EXPECT_EQ(doc->headers().size(), 1u);
    queuePassword("pw");
    const OperationOutcome twice = runJobInline(*doc, *makeAddFilesJob(*doc, {file.string()}, replacing), ui.control);
    EXPECT_EQ(twice.failed, 1u);
    EXPECT_EQ(twice.members.at(0).result, MemberResult::AlreadyExists);

    saveAndReopen();
    const ParsedArchive parsed = parseArchive(archivePath);
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_EQ(parsed.entries[0].header.fileSize, std::string("new content!").size());
    ui.results.clear();
    EXPECT_EQ(extractAll("pw", false, false).failed, 0u);
    EXPECT_EQ(readText(dir / "out" / "R.TXT"), "new content!");
}

// Control bytes never go into a stored name: an open relies on that to tell a
// wrong lock key.
TEST_F(AddTest, NamesWithControlBytesAreRefused) {
    writeSource("bad\x01name.txt", "1");
    writeSource("del\x7f.txt", "2");
    writeSource("good.txt", "3");
    openArchive();
    const OperationOutcome added = addFolder("pw", false, false);
    EXPECT_EQ(added.succeeded, 1u);
    EXPECT_EQ(added.failed, 2u);
    EXPECT_NE(allResults().find("BAD\x01NAME.TXT name not supported, not added\r\n"), std::string::npos);
    EXPECT_NE(allResults().find("DEL\x7f.TXT name not supported, not added\r\n"), std::string::npos);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"GOOD.TXT"}));
}

TEST_F(AddTest, DroppedFileDuplicateShowsItsOwnResultsWindowAtOnce) {
    const fs::path file = writeSource("Drop.txt", "dropped");
    openArchive();
    queuePassword("pw");
    EXPECT_EQ(addDroppedFile(*doc, file.string()).succeeded, 1u);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{key("", "DROP.TXT")}));

    queuePassword("pw");
    const OperationOutcome again = addDroppedFile(*doc, file.string());
    EXPECT_EQ(again.failed, 1u);
    ASSERT_EQ(ui.results.size(), 1u);
    EXPECT_EQ(ui.results[0], key("", "DROP.TXT") + " already exists\r\n");
    // Shown once the work is over, after the password was asked.
    const auto results = std::find(ui.log.begin(), ui.log.end(), "results");
    EXPECT_EQ(*(results - 1), "password");
}

TEST_F(AddTest, ScrambledNamesAskForTheLockKeyOnceAndShowTheScrambledName) {
    writeSource("one.txt", "1");
    writeSource("two.txt", "2");
    const fs::path dropped = dir / "three.txt";
    std::ofstream(dropped) << "3";
    openArchive();
    settings.record.optionFlags |= kOptionScramble;
    ui.texts.push_back({true, "lock!"});
    ui.texts.push_back({true, "lock!"});  // confirmed once: the archive shows nothing of the key yet
    addFolder("pw", false, true);
    queuePassword("pw");
    addDroppedFile(*doc, dropped.string());
    EXPECT_EQ(ui.textPrompts, (std::vector<std::string>{"Enter the key to LOCK this archive",
                                                        "Enter the key to LOCK this archive again, to confirm it"}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, std::string(kApplicationName));
    EXPECT_NE(ui.messages[0].text, "THREE.TXT");
    EXPECT_EQ(ui.messages[0].text.size(), std::string("THREE.TXT").size());

    ASSERT_TRUE(doc->close());
    const ParsedArchive parsed = parseArchive(archivePath);
    ASSERT_EQ(parsed.entries.size(), 3u);
    for (const StoredEntry& e : parsed.entries) {
        EXPECT_TRUE(e.header.flags & kFlagScrambled);
        const std::string plainPath = plainText(e, e.path, "lock!");
        EXPECT_NE(e.path, plainPath);
        EXPECT_TRUE(plainPath == memberPathFromDirectory(sourceDir()) ||
                    plainPath == memberPathFromDirectory(dir.path().string() + "/"))
            << plainPath;
    }
}

TEST_F(AddTest, CancelledPasswordOrDialogAddsNothing) {
    writeSource("a.txt", "x");
    openArchive();
    ui.passwords.push_back({false, "", {}, false, {}});
    EXPECT_FALSE(addFromFolder(*doc).ran);
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "adddialog"), 0);

    queuePassword("pw");
    ui.addDialogs.push_back(std::nullopt);
    EXPECT_FALSE(addFromFolder(*doc).ran);
    EXPECT_TRUE(rowKeys().empty());
    EXPECT_FALSE(doc->isModified());
}

// The message of the old fatal exit stays, but only the operation ends:
// the archive stays open with nothing lost.
TEST_F(AddTest, NoHashChosenEndsTheOperation) {
    writeSource("a.txt", "x");
    openArchive();
    PasswordAnswer answer;
    answer.password = "pw";
    answer.edit = [](PasswordRecord& r) { r.hash = std::nullopt; };
    ui.passwords.push_back(answer);
    ui.addDialogs.push_back(AddFilesRecord{sourceDir(), "*.*", 0, 0});
    EXPECT_FALSE(addFromFolder(*doc).ran);
    EXPECT_TRUE(doc->isOpen());
    EXPECT_TRUE(rowKeys().empty());
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().text, "Unable to determine hash");
    EXPECT_EQ(ui.messages.back().caption, "FATAL ERROR");
}

TEST_F(AddTest, PathStringsLongerThanTheFormatAllowsAreRefused) {
    const std::string longName(120, 'd');
    writeSource(longName + "/" + longName + "/" + longName + "/deep.txt", "x");
    openArchive();
    const std::string deepFolder = sourceDir() + longName + "/" + longName + "/" + longName + "/";
    addFolder("pw", false, true, "*.*", deepFolder);
    EXPECT_TRUE(rowKeys().empty());
    EXPECT_EQ(allResults(), memberPathFromDirectory(deepFolder) + "DEEP.TXT name too long, not added\r\n");

    addFolder("pw", false, false, "*.*", deepFolder);  // without the folder it fits
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"DEEP.TXT"}));
}

TEST_F(AddTest, FilesBeyondTheFormatsFourGigabytesAreRefused) {
    const fs::path huge = writeSource("huge.bin", "");
    fs::resize_file(huge, (std::uint64_t{1} << 32) + 1);  // sparse: nothing is written
    writeSource("small.txt", "fits");
    openArchive();
    const OperationOutcome outcome = addFolder("pw", false, false);
    EXPECT_EQ(outcome.succeeded, 1u);
    EXPECT_EQ(allResults(), "HUGE.BIN too large, not added\r\n");
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"SMALL.TXT"}));
}

// The save puts the old members it keeps and every catalogue entry after the
// new data, and the whole must stay within the 32-bit offsets: a file that
// would take it past them is refused when its turn comes, and the rest of the
// add stays (instead of the save failing and taking every new member along).
TEST_F(AddTest, AFileThatWouldTakeTheArchivePastFourGigabytesIsRefusedAndTheRestStays) {
    // One old member filling all but 300,000 bytes of the offsets; the file is
    // sparse, nothing of it is written.
    constexpr std::uint64_t kRoom = 300000;
    EntryHeader old;
    old.flags = makeEntryFlags(Cipher::Blowfish, Hash::Md5, false);
    old.dataStart = static_cast<std::uint32_t>(kArchiveHeaderSize);
    old.fileSize = old.storedSize = static_cast<std::uint32_t>(0xFFFFFFFFull - kArchiveHeaderSize - kRoom);
    old.dataEnd = old.dataStart + old.storedSize;
    old.nameLength = 7;
    old.pathLength = 1;
    ArchiveHeader header;
    header.catalogueOffset = old.dataEnd;
    header.catalogueLength = static_cast<std::uint32_t>(kEntryHeaderSize + 8);
    archivePath = dir / "full.kxa";
    {
        std::FILE* file = std::fopen(archivePath.c_str(), "w+b");
        ASSERT_NE(file, nullptr);
        std::uint8_t bytes[kArchiveHeaderSize];
        header.serialize(bytes);
        ASSERT_EQ(std::fwrite(bytes, 1, sizeof bytes, file), sizeof bytes);
        ASSERT_EQ(::fseeko(file, static_cast<off_t>(header.catalogueOffset), SEEK_SET), 0);
        ASSERT_TRUE(writeEntry(file, old, "OLD.BIN", "\\"));
        ASSERT_EQ(std::fclose(file), 0);
    }
    // 120,000 + 150,000 fit beside the catalogue; a third file that
    // still fits by itself would pass the end with them.
    writeSource("a.bin", std::string(120000, 'a'));
    writeSource("b.bin", std::string(150000, 'b'));
    writeSource("c.bin", std::string(kRoom - 120000 - 150000, 'c'));
    writeSource("d.txt", "fits");
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    const OperationOutcome outcome = addFolder("pw", false, false);
    EXPECT_EQ(outcome.succeeded, 3u);
    EXPECT_EQ(allResults(), "C.BIN too large, not added\r\n");
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"D.TXT", "B.BIN", "A.BIN", "\\OLD.BIN"}));
    // What the save would write stays within the offsets.
    EXPECT_LE(doc->store().dataWorkEnd() + doc->store().bytesBesidesNewData(), 0xFFFFFFFFull);
}

TEST_F(AddTest, AFileThatShrankAfterTheSearchStaysAReadableMember) {
    const fs::path file = writeSource("shrunk.txt", "abc");
    openArchive();
    queuePassword("pw");
    ASSERT_TRUE(setUpKeys(*doc, KeyPurpose::ForAdding));
    DirEntry found = searchDirectory(file.string()).at(0);
    found.size = 10;  // what the search saw before the file was cut short
    std::FILE* source = std::fopen(file.c_str(), "rb");
    ASSERT_NE(source, nullptr);
    const AddedMember added =
        addOneFile(*doc, source, found, file.string(), "", {Cipher::Blowfish, Hash::Md5, false}, nullptr);
    ASSERT_TRUE(added.written);
    recordAddedMember(*doc, added);
    saveAndReopen();
    ASSERT_TRUE(doc->isOpen());  // the entry's sizes agree with its data
    const EntrySummary* entry = doc->headers().find("SHRUNK.TXT");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->storedSize, 3u);
    EXPECT_EQ(entry->fileSize, 3u);
    selectAll();
    extractAll("pw", false, false);
    EXPECT_EQ(allResults(), "");
    EXPECT_EQ(readText(dir / "out" / "SHRUNK.TXT"), "abc");
}

// A file that changes while it is read (its size or times differ after the
// read from before it) would be stored as a version it never had. It is read
// once more; when it changes again it is left out, and the line says so.
TEST_F(AddTest, AFileChangedWhileReadIsReadAgainOrLeftOut) {
    struct Case {
        const char* what;
        bool everyRead;  // it changes each time it is read, not only the first
        bool inPlace;    // its bytes are rewritten, its size stays
    };
    const Case cases[] = {
        {"grows once", false, false},
        {"rewritten in place once", false, true},
        {"grows at every read", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "src");
        doc = std::make_unique<ArchiveDocument>(ui, settings, work);
        ui.results.clear();
        openArchive(std::string(c.what) + ".kxa");
        ui.control.setThreads(1);
        const std::string first(200000, 'a');  // a few chunks: the change comes between two of them
        const fs::path changing = writeSource("a-changing.bin", first);
        // Long ago, so that a rewrite within the same clock tick still shows.
        fs::last_write_time(changing, fs::last_write_time(changing) - std::chrono::hours(1));
        writeSource("b-steady.txt", "steady");
        std::string now = first;
        int changes = 0;
        setFileFaultHookForTesting([&](FileStep step) {
            if (step != FileStep::MemberWrite || (changes > 0 && !c.everyRead)) return 0;
            ++changes;
            if (c.inPlace) {
                now.assign(now.size(), 'b');
                std::ofstream(changing, std::ios::binary | std::ios::in | std::ios::out) << now;
            } else {
                now += "more";
                std::ofstream(changing, std::ios::binary | std::ios::app) << "more";
            }
            return 0;
        });
        const OperationOutcome outcome = addFolder("pw", false, false);
        setFileFaultHookForTesting({});
        ASSERT_GT(changes, 0);
        if (c.everyRead) {
            EXPECT_EQ(outcome.succeeded, 1u);
            EXPECT_EQ(outcome.failed, 1u);
            EXPECT_EQ(allResults(), changing.string() + " changed while it was being read, not added\r\n");
            EXPECT_EQ(rowKeys(), (std::vector<std::string>{"B-STEADY.TXT"}));
        } else {
            EXPECT_EQ(outcome.succeeded, 2u);
            EXPECT_EQ(allResults(), "");
        }
        saveAndReopen();
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        EXPECT_EQ(extractAll("pw", false, false).failed, 0u) << allResults();
        EXPECT_EQ(readText(dir / "out" / "B-STEADY.TXT"), "steady");
        if (!c.everyRead) {
            EXPECT_TRUE(readText(dir / "out" / "A-CHANGING.BIN") == now);  // whole, as it was at the second read
        }
        ASSERT_TRUE(doc->close());
    }
}

TEST_F(AddTest, DiamondTablesAreReleasedAfterAFolderAdd) {
    writeSource("a.txt", "x");
    openArchive();
    useCipher(1, 1);
    addFolder("pw", false, false);
    EXPECT_EQ(rowKeys().size(), 1u);
    EXPECT_FALSE(doc->store().keys().diamond2().keyed());
}

}  // namespace
}  // namespace tess::test
