/*
 * Extracts members through extractAll, extractSelected and extractForViewing on the OpsTest
 * fixture, then checks the files, modes, times and result lines they leave. content makes
 * reproducible byte patterns and filesBelow lists what landed under a folder. ExtractTest maps
 * member keys to output paths, writes pre-existing files and builds a two-member recipe. The tests
 * cover every cipher and digest setting, wrong passwords, overwriting, folder names, dates,
 * owner-only permissions, unsafe keys, planted links, unsaved members and viewing. Result lines
 * are compared as one string, newest row first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>

#include "ops/ops_fixture.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// Byte i is (i*131 + seed*17 + (i>>8)) & 0xFF, so with seed 1 byte 0 is 17 and byte 1 is 148. The
// i>>8 term shifts each 256-byte block so the pattern does not simply repeat, and each seed gives
// a different file.
std::string content(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
    return s;
}

// Directories are skipped and the relative paths sorted, so comparisons do not depend on iteration
// order and a tree holding no files gives an empty list.
std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

class ExtractTest : public OpsTest {
protected:
    // Where "Use folder names" puts a member: the key below the destination.
    std::string extractedPath(const std::string& key) const {
        // A leading backslash is dropped and the rest turned into slashes: "\DOCS\REPORT.TXT"
        // becomes outDir() + "DOCS/REPORT.TXT", while "ROOT.TXT" stays whole.
        std::string relative = key.substr(key.front() == '\\' ? 1 : 0);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return outDir() + relative;
    }
    void writeOut(const std::string& name, const std::string& text) const {
        std::ofstream(dir / "out" / name, std::ios::binary) << text;
    }
    // One member "\DOCS\REPORT.TXT" and one stored without a path, "ROOT.TXT".
    static ArchiveRecipe docsSpec(std::optional<Hash> hash = Hash::Md5) {
        // The hash argument goes into both members; std::nullopt builds members flagged with no
        // digest, as the wrong-password cases use.
        ArchiveRecipe recipe;
        recipe.password = "right";
        recipe.members.push_back({"REPORT.TXT", "\\DOCS\\", "report body", Cipher::Blowfish, hash});
        recipe.members.push_back({"ROOT.TXT", "", "root body", Cipher::Blowfish, hash});
        return recipe;
    }
};

struct SuiteCase {
    int cipher;  // settings numbering
    int hash;
};

TEST_F(ExtractTest, EveryCipherAndDigestRoundTripsFilesOfEverySize) {
    // The twelve pairs cover every combination of the four cipher numbers and the three hash
    // numbers.
    const SuiteCase cases[] = {{1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {2, 3},
                               {3, 1}, {3, 2}, {3, 3}, {4, 1}, {4, 2}, {4, 3}};
    // The sizes sit around the chunking: 0, 1, 17, 0xFC00 + 1 = 64513 (one byte past a 64512-byte
    // chunk) and 200003 (several chunks). The sub/ names also force nested folders.
    const std::map<std::string, std::string> files{{"empty", ""},
                                                   {"one", content(1, 1)},
                                                   {"sub/seventeen", content(17, 2)},
                                                   {"sub/chunk-plus-one", content(0xFC00 + 1, 3)},
                                                   {"sub/deeper/big", content(200003, 4)}};
    for (const auto& [name, text] : files) writeSource(name, text);
    for (const SuiteCase& c : cases) {
        SCOPED_TRACE("cipher " + std::to_string(c.cipher) + " hash " + std::to_string(c.hash));
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        // Each pair writes its own archive, such as suite11.kxa for cipher 1 and hash 1.
        openArchive("suite" + std::to_string(c.cipher) + std::to_string(c.hash) + ".kxa");
        useCipher(c.cipher, c.hash);
        ASSERT_EQ(addFolder("secret", true, true).succeeded, files.size());
        saveAndReopen();

        // Folder names are on and overwrite is off, so every file lands at its key's path below
        // the out folder.
        const OperationOutcome outcome = extractAll("secret", true, false);
        EXPECT_EQ(outcome.succeeded, files.size());
        EXPECT_EQ(outcome.failed, 0u);
        EXPECT_TRUE(ui.results.empty()) << allResults();
        for (const auto& [name, text] : files) {
            const SplitPath split = splitPath(sourceDir() + name);
            // The expected key is rebuilt from the source path: the folder part goes through
            // memberPathFromDirectory and the file name is upper-cased.
            const std::string key = memberPathFromDirectory(split.directory) + upperAscii(split.name);
            EXPECT_EQ(readText(extractedPath(key)), text) << key;
        }
        EXPECT_FALSE(doc->store().keys().diamond2().keyed());
        ASSERT_TRUE(doc->close());
    }
}

struct WrongPasswordCase {
    const char* name;
    std::optional<Hash> hash;  // none: flags with the digest code no program writes
    const char* phrase;
    bool fileWritten;
};

TEST_F(ExtractTest, WrongPasswordIsCaughtByTheVerifierOrByTheCrc) {
    // With MD5 and SHA-1 the wrong password is rejected before any output exists. With RIPEMD-160
    // the output file is created and only the integrity check fails. With no digest the member
    // opens under no password.
    const WrongPasswordCase cases[] = {{"md5", Hash::Md5, " invalid password\r\n", false},
                                       {"sha1", Hash::Sha1, " invalid password\r\n", false},
                                       {"ripemd160", Hash::Ripemd160, " failed integrity test\r\n", true},
                                       // No digest, so no password opens it.
                                       {"unused-code", std::nullopt, " invalid password\r\n", false}};
    for (const WrongPasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        ui.results.clear();
        openBuilt(docsSpec(c.hash), std::string("wrong-") + c.name + ".kxa");
        doc->members().selectAll(false);
        // All rows are unselected first, so only REPORT.TXT is extracted and exactly one result
        // line is expected.
        selectOnly({"\\DOCS\\REPORT.TXT"});
        queuePassword("wrong");
        // The queued dialog answer gives the destination. The expected path outDir() +
        // "REPORT.TXT" shows the member lands without its DOCS folder.
        ui.extractDialogs.push_back(ExtractRecord{outDir(), 0, 0});
        const OperationOutcome outcome = extractSelected(*doc);
        EXPECT_EQ(outcome.failed, 1u);
        ASSERT_EQ(ui.results.size(), 1u);
        EXPECT_EQ(ui.results[0], outDir() + "REPORT.TXT" + c.phrase);
        EXPECT_EQ(fs::exists(dir / "out" / "REPORT.TXT"), c.fileWritten);
        ASSERT_TRUE(doc->close());
    }
}

// The progress window's item text carries the same message as the result line, but without the
// trailing "\r\n".
TEST_F(ExtractTest, FailedCrcIsShownInTheProgressWindowToo) {
    openBuilt(docsSpec(Hash::Ripemd160));
    extractAll("wrong", false, false);
    EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), outDir() + "REPORT.TXT failed integrity test"),
              ui.itemTexts.end());
}

// In the first run, without overwrite, REPORT.TXT is reported and keeps "old". ROOT.TXT, which did
// not exist, is still extracted.
TEST_F(ExtractTest, ExistingFileIsKeptUnlessOverwriteIsOn) {
    openBuilt(docsSpec());
    writeOut("REPORT.TXT", "old");
    extractAll("right", false, false);
    EXPECT_EQ(allResults(), outDir() + "REPORT.TXT already exists. Did not overwrite\r\n");
    EXPECT_EQ(readText(dir / "out" / "REPORT.TXT"), "old");
    EXPECT_EQ(readText(dir / "out" / "ROOT.TXT"), "root body");

    ui.results.clear();
    // The existing file is given mode 0640 so the overwrite run can show that the replacement
    // keeps it.
    chmod((dir / "out" / "REPORT.TXT").c_str(), 0640);
    const OperationOutcome outcome = extractAll("right", false, true);
    EXPECT_EQ(outcome.failed, 0u);
    EXPECT_TRUE(ui.results.empty()) << allResults();
    EXPECT_EQ(readText(dir / "out" / "REPORT.TXT"), "report body");
    struct stat st {};
    ASSERT_EQ(stat((dir / "out" / "REPORT.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
    EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"REPORT.TXT", "ROOT.TXT"}));
}

TEST_F(ExtractTest, OverwriteKeepsTheOldFileWhenTheNewContentFailsItsCrc) {
    openBuilt(docsSpec(Hash::Ripemd160));
    writeOut("REPORT.TXT", "precious");
    extractAll("wrong", false, true);
    EXPECT_EQ(allResults(), outDir() + "ROOT.TXT failed integrity test\r\n" + outDir() +
                                "REPORT.TXT failed integrity test\r\n");  // rows: newest first
    // The existing file survives because content that failed its check never replaced it.
    EXPECT_EQ(readText(dir / "out" / "REPORT.TXT"), "precious");
    // No temporary output is left; the file that did not exist stays as written.
    EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"REPORT.TXT", "ROOT.TXT"}));
    // ROOT.TXT did not exist before, so the failed output remains, as long as "root body".
    EXPECT_EQ(fs::file_size(dir / "out" / "ROOT.TXT"), std::string("root body").size());
}

// With folder names on, REPORT.TXT goes under DOCS and the pathless ROOT.TXT sits at the top; with
// them off, both land flat.
TEST_F(ExtractTest, FolderNamesRecreateStoredFoldersAndKeepPathlessNamesWhole) {
    openBuilt(docsSpec());
    extractAll("right", true, false);
    EXPECT_TRUE(ui.results.empty()) << allResults();
    EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"DOCS/REPORT.TXT", "ROOT.TXT"}));

    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    extractAll("right", false, false);
    EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"REPORT.TXT", "ROOT.TXT"}));
}

// The destination new/place does not exist beforehand; with folder names on, the extract creates
// it along with DOCS.
TEST_F(ExtractTest, FolderNamesCreateAMissingDestination) {
    openBuilt(docsSpec());
    const std::string destination = (dir / "new" / "place").string() + "/";
    extractAll("right", true, false, destination);
    EXPECT_EQ(readText(destination + "DOCS/REPORT.TXT"), "report body");
}

TEST_F(ExtractTest, ExtractedFilesGetTheStoredDateAndTime) {
    openBuilt(docsSpec());  // dated 7 May 2024 13:33:36
    writeOut("ROOT.TXT", "old");
    extractAll("right", true, true);  // one new file, one replaced
    std::tm expected{};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 give the year and month named
    // above.
    expected.tm_year = 124;
    expected.tm_mon = 4;
    expected.tm_mday = 7;
    expected.tm_hour = 13;
    expected.tm_min = 33;
    expected.tm_sec = 36;
    // A tm_isdst of -1 lets mktime settle daylight saving itself, so the expected value is the
    // stored local date and time.
    expected.tm_isdst = -1;
    const std::time_t when = std::mktime(&expected);
    for (const std::string& file : {outDir() + "DOCS/REPORT.TXT", outDir() + "ROOT.TXT"}) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mtime, when) << file;
    }
    EXPECT_EQ(readText(outDir() + "ROOT.TXT"), "root body");
}

// Decrypted members are private, whatever the umask: new files 0600, new
// folders 0700, and the temporary copy that replaces an existing file is
// owner-only from the moment it exists.
TEST_F(ExtractTest, ExtractedFilesFoldersAndTemporaryCopiesAreOwnerOnly) {
    // A zero umask means any restriction seen below comes from the extract itself; the old mask is
    // restored after the second run.
    const mode_t oldMask = ::umask(0);
    openBuilt(docsSpec());
    const fs::path destination = dir / "new" / "place";
    extractAll("right", true, false, destination.string() + "/");
    EXPECT_TRUE(ui.results.empty()) << allResults();
    // lstat does not follow links, and the 07777 mask keeps only the permission and special bits.
    const auto modeOf = [](const fs::path& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    // Every folder the extract created, including the new parent, must be 0700.
    for (const fs::path& folder : {dir / "new", destination, destination / "DOCS"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    for (const fs::path& file : {destination / "DOCS" / "REPORT.TXT", destination / "ROOT.TXT"})
        EXPECT_EQ(modeOf(file), 0600u) << file;

    // Replacing: the temporary copy is looked at while it is being written.
    // Members are written in parallel, so another worker's copy may already
    // be whole and carry the replaced file's mode just before its rename, or
    // be gone: only copies still short of their content are judged.
    const off_t shortestMember = static_cast<off_t>(std::string("root body").size());
    // The hook runs on several worker threads, so pushes into seen are guarded by this mutex.
    std::mutex seenLock;
    std::vector<mode_t> seen;
    // At each member write, the hook lists both destination folders for names starting with
    // ".tess-". It records the mode of each copy shorter than the shortest member, and returns 0
    // so no fault is injected.
    setFileFaultHookForTesting([&](FileStep step) {
        if (step != FileStep::MemberWrite) return 0;
        for (const fs::path& folder : {destination, destination / "DOCS"})
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path().filename().string().rfind(".tess-", 0) == 0) {
                    struct stat st {};
                    // A copy that vanished, or that already reached nine bytes, is skipped.
                    if (::lstat(entry.path().c_str(), &st) != 0 || st.st_size >= shortestMember) continue;
                    const std::lock_guard<std::mutex> hold(seenLock);
                    seen.push_back(st.st_mode & 07777);
                }
        return 0;
    });
    ::chmod((destination / "ROOT.TXT").c_str(), 0644);
    extractAll("right", true, true, destination.string() + "/");
    setFileFaultHookForTesting({});
    ::umask(oldMask);
    EXPECT_TRUE(ui.results.empty()) << allResults();
    // At least one copy must have been seen, or the loop below would pass without judging
    // anything.
    ASSERT_FALSE(seen.empty());
    for (const mode_t mode : seen) EXPECT_EQ(mode, 0600u);
    EXPECT_EQ(modeOf(destination / "ROOT.TXT"), 0644u);  // a replaced file keeps its own permissions
    EXPECT_EQ(readText(destination / "ROOT.TXT"), "root body");

    // A file written for viewing follows the same owner-only rule.
    queuePassword("right");
    std::string viewed;
    ASSERT_TRUE(extractForViewing(*doc, "\\DOCS\\REPORT.TXT", viewed));
    EXPECT_EQ(modeOf(viewed), 0600u);
}

// A wrong password fails both members and leaves no folder behind; the right one afterwards
// creates new/ and DOCS.
TEST_F(ExtractTest, AWrongPasswordCreatesNoFolders) {
    openBuilt(docsSpec());
    const std::string destination = (dir / "new").string() + "/";
    const OperationOutcome outcome = extractAll("wrong", true, false, destination);
    EXPECT_EQ(outcome.failed, 2u);
    EXPECT_FALSE(fs::exists(dir / "new"));
    extractAll("right", true, false, destination);
    EXPECT_EQ(readText(destination + "DOCS/REPORT.TXT"), "report body");
}

// NEW.TXT is added but not saved. Only the two saved members count as succeeded, and the unsaved
// one gets its own result line with no file written.
TEST_F(ExtractTest, MemberAddedSinceTheOpenIsNotExtracted) {
    openBuilt(docsSpec());
    writeSource("new.txt", "fresh");
    addFolder("right", false, false);
    ui.results.clear();
    const OperationOutcome outcome = extractAll("right", false, false);
    EXPECT_EQ(outcome.succeeded, 2u);
    EXPECT_EQ(allResults(), "NEW.TXT not extracted. Archive not saved\r\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "NEW.TXT"));
}

// Pushing std::nullopt answers the extract dialog with a cancel. The job then reports it did not
// run, shows one PATH NOT FOUND message with empty text, and writes nothing.
TEST_F(ExtractTest, CancelledDialogShowsPathNotFound) {
    openBuilt(docsSpec());
    selectAll();
    queuePassword("right");
    ui.extractDialogs.push_back(std::nullopt);
    EXPECT_FALSE(extractSelected(*doc).ran);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "PATH NOT FOUND");
    EXPECT_EQ(ui.messages[0].text, "");
    EXPECT_TRUE(filesBelow(dir / "out").empty());
}

struct UnsafeCase {
    const char* name;
    const char* path;
};

TEST_F(ExtractTest, KeysThatCouldLeaveTheDestinationAreRefused) {
    // Each key could reach outside the destination or names no file: parent segments, a "."
    // segment, an empty segment, a slash inside a name, an absolute path, an empty name, and ".."
    // with no path.
    const UnsafeCase cases[] = {
        {"EVIL.TXT", "\\..\\"},
        {"EVIL.TXT", "\\DOCS\\..\\..\\"},
        {"..", "\\"},
        {"EVIL.TXT", "\\.\\"},
        {"EVIL.TXT", "\\DOCS\\\\"},
        {"A/EVIL.TXT", "\\"},
        {"EVIL.TXT", "/tmp/"},
        {"", "\\DOCS\\"},
        {"..", ""},
    };
    ArchiveRecipe recipe;
    recipe.password = "right";
    std::string expected;
    for (const UnsafeCase& c : cases) {
        recipe.members.push_back({c.name, c.path, "payload"});
        // Prepending builds the expected text newest first, each line showing the path followed by
        // the name.
        expected = std::string(c.path) + c.name + " unsafe name, not extracted\r\n" + expected;  // rows: newest first
    }
    recipe.members.push_back({"GOOD.TXT", "\\", "good"});
    for (const bool folderNames : {true, false}) {
        SCOPED_TRACE(folderNames);
        ui.results.clear();
        openBuilt(recipe, folderNames ? "unsafe1.kxa" : "unsafe0.kxa");
        const OperationOutcome outcome = extractAll("right", folderNames, true);
        EXPECT_EQ(outcome.succeeded, 1u);
        // std::size(cases) is nine, one failure per unsafe key, against the single GOOD.TXT
        // success.
        EXPECT_EQ(outcome.failed, std::size(cases));
        EXPECT_EQ(allResults(), expected);
        EXPECT_EQ(filesBelow(dir / "out"), (std::vector<std::string>{"GOOD.TXT"}));
        // Exactly one entry at the top of out shows that no folder was created for any refused
        // key.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);  // no folders
        EXPECT_FALSE(fs::exists(dir / "EVIL.TXT"));
        EXPECT_FALSE(fs::exists("/tmp/EVIL.TXT"));
        fs::remove(dir / "out" / "GOOD.TXT");
        ASSERT_TRUE(doc->close());
    }
}

// out/DOCS is a link to another folder and out/ROOT.TXT a link to a file there. With folder names
// and overwrite on, both members are refused as unsafe and the link targets stay untouched.
TEST_F(ExtractTest, LinksPlantedInTheDestinationAreNotFollowed) {
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "target") << "precious";
    symlink((dir / "elsewhere").c_str(), (dir / "out" / "DOCS").c_str());
    symlink((dir / "elsewhere" / "target").c_str(), (dir / "out" / "ROOT.TXT").c_str());
    openBuilt(docsSpec());
    extractAll("right", true, true);
    EXPECT_EQ(allResults(), "ROOT.TXT unsafe name, not extracted\r\n\\DOCS\\REPORT.TXT unsafe name, not extracted\r\n");
    EXPECT_EQ(filesBelow(dir / "elsewhere"), (std::vector<std::string>{"target"}));
    EXPECT_EQ(readText(dir / "elsewhere" / "target"), "precious");
}

// A file named DOCS where the member's folder should be makes the open fail, and that file is left
// as it was.
TEST_F(ExtractTest, FileWhereAFolderShouldBeMeansCouldNotBeOpened) {
    writeOut("DOCS", "a file, not a folder");
    openBuilt(docsSpec());
    extractAll("right", true, false);
    EXPECT_EQ(allResults(), outDir() + "DOCS/REPORT.TXTcould not be opened\r\n");
    EXPECT_EQ(readText(dir / "out" / "DOCS"), "a file, not a folder");
}

// The viewed file goes into a folder directly below the working directory, keeps the member's
// name, and is removed when the archive closes.
TEST_F(ExtractTest, ViewingWritesIntoTheWorkingDirectoryAndRegistersTheFile) {
    openBuilt(docsSpec());
    queuePassword("right");
    std::string path;
    ASSERT_TRUE(extractForViewing(*doc, "\\DOCS\\REPORT.TXT", path));
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), work);
    EXPECT_EQ(fs::path(path).filename(), "REPORT.TXT");
    EXPECT_EQ(readText(path), "report body");
    EXPECT_TRUE(ui.results.empty());
    ASSERT_TRUE(doc->close());
    EXPECT_FALSE(fs::exists(path));  // registered view files go with the archive
}

// Viewing fails in three ways: a wrong password, a member added but not saved, and the key "\.."
// that would leave the view folder. Each returns false with one result line.
TEST_F(ExtractTest, ViewingReportsWhyItFailed) {
    ArchiveRecipe recipe = docsSpec();
    recipe.members.push_back({"..", "\\", "escape"});
    openBuilt(recipe);
    writeSource("new.txt", "fresh");
    addFolder("right", false, false);
    const std::string viewDir = (work / "view").string() + "/";
    struct ViewCase {
        const char* key;
        const char* password;
        std::string result;
    };
    const ViewCase cases[] = {{"\\DOCS\\REPORT.TXT", "wrong", viewDir + "REPORT.TXT invalid password\r\n"},
                              {"NEW.TXT", "right", "NEW.TXT not extracted. Archive not saved\r\n"},
                              {"\\..", "right", "\\.. unsafe name, not extracted\r\n"}};
    for (const ViewCase& c : cases) {
        ui.results.clear();
        queuePassword(c.password);
        std::string path;
        EXPECT_FALSE(extractForViewing(*doc, c.key, path)) << c.key;
        EXPECT_EQ(allResults(), c.result);
    }
    // Neither the failed view nor the unsafe key leaves a file behind.
    EXPECT_FALSE(fs::exists(viewDir + "REPORT.TXT"));
    EXPECT_FALSE(fs::exists(work / "escape"));
}

}  // namespace
}  // namespace tess::test
