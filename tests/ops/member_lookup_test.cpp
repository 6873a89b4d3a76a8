// Operations find a member by its whole key as stored, whatever its letter
// case or length, and a member they were asked for and did not process shows
// in the outcome.
#include <algorithm>
#include <functional>

#include "ops/ops_fixture.h"
#include "platform/paths.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

class MemberLookupTest : public OpsTest {
protected:
    OperationOutcome testAll() {
        selectAll();
        queuePassword("pw");
        return testSelected(*doc, &ui.control);
    }
    OperationOutcome deleteAll() {
        selectAll();
        queuePassword("pw");
        return deleteSelected(*doc, &ui.control);
    }
};

// Keys an archive made elsewhere may hold: lower-case letters, and a path
// long enough that the key passes the list's 255-character cell.
struct StoredKeyCase {
    const char* what;
    MemberRecipe member;
};

std::vector<StoredKeyCase> storedKeyCases() {
    const std::string deep = "\\" + std::string(200, 'D') + "\\";
    return {
        {"lower-case letters", {.name = "notes.txt", .path = "\\Docs\\", .content = "lower"}},
        {"key beyond 255 characters", {.name = std::string(90, 'N') + ".TXT", .path = deep, .content = "long"}},
    };
}

TEST_F(MemberLookupTest, MembersAreTestedExtractedAndDeletedByTheirStoredKey) {
    for (const StoredKeyCase& c : storedKeyCases()) {
        SCOPED_TRACE(c.what);
        doc = std::make_unique<ArchiveDocument>(ui, settings, work);
        ui.results.clear();
        ArchiveRecipe recipe;
        recipe.password = "pw";
        recipe.members = {c.member, {.name = "OTHER.TXT", .content = "other"}};
        openBuilt(recipe, std::string("stored-") + c.what + ".kxa");

        const OperationOutcome tested = testAll();
        EXPECT_EQ(tested.succeeded, 2u);
        EXPECT_EQ(tested.failed, 0u);
        EXPECT_NE(allResults().find(c.member.key() + " passed integrity test\r\n"), std::string::npos) << allResults();

        const fs::path out = dir / (std::string("out-") + (c.member.name.size() > 20 ? "long" : "lower"));
        fs::create_directories(out);
        EXPECT_EQ(extractAll("pw", false, false, out.string() + "/").succeeded, 2u);
        EXPECT_EQ(readText(out / c.member.name), c.member.content);

        EXPECT_EQ(deleteAll().succeeded, 2u);
        EXPECT_TRUE(rowKeys().empty());
        saveAndReopen();
        EXPECT_TRUE(parseArchive(archivePath).entries.empty());
        ASSERT_TRUE(doc->close());
    }
}

TEST_F(MemberLookupTest, RowOfAKeyBeyond255CharactersShowsEveryColumn) {
    ArchiveRecipe recipe;
    recipe.members = {{.name = std::string(100, 'L') + ".TXT",
                       .path = "\\" + std::string(250, 'P') + "\\",
                       .content = "12345",
                       .cipher = Cipher::Des,
                       .hash = Hash::Sha1}};
    openBuilt(recipe);
    ASSERT_GT(doc->members().keyAt(0).size(), 255u);
    EXPECT_EQ(doc->rowText(0, 1), "05-07-2024 13:33");
    EXPECT_EQ(doc->rowText(0, 2), "5");
    EXPECT_EQ(doc->rowText(0, 3), "DES");
    EXPECT_EQ(doc->rowText(0, 4), "RAW-SHA1");
}

// A member asked for and not found gets no result line (the results window
// stays as it was), but the outcome says so: a front end must not take it for
// success.
TEST_F(MemberLookupTest, MembersNotFoundAreInTheOutcome) {
    ArchiveRecipe recipe;
    recipe.password = "pw";
    recipe.members = {{.name = "HERE.TXT", .content = "here"}};
    struct Op {
        const char* what;
        std::function<OperationOutcome()> run;
    };
    const Op ops[] = {
        {"test", [this] { return testAll(); }},
        {"extract", [this] { return extractAll("pw", false, true); }},
        {"delete", [this] { return deleteAll(); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        doc = std::make_unique<ArchiveDocument>(ui, settings, work);
        openBuilt(recipe, std::string(op.what) + ".kxa");
        doc->insertRow("\\GONE.TXT");  // a row whose member the catalogue does not hold
        ui.results.clear();
        const OperationOutcome outcome = op.run();
        EXPECT_EQ(outcome.succeeded, 1u);
        EXPECT_EQ(outcome.failed, 1u);
        bool reported = false;
        for (const MemberOutcome& m : outcome.members)
            if (m.key == "\\GONE.TXT") reported = m.result == MemberResult::NotFound && m.unreported;
        EXPECT_TRUE(reported);
        EXPECT_EQ(allResults().find("GONE"), std::string::npos);
        ASSERT_TRUE(doc->close());
    }
}

// An archive made without scrambled names takes scrambled members: the save
// writes the lock fields, and the mixed archive then asks for the lock key at
// open and lists, tests and extracts every member.
TEST_F(MemberLookupTest, ScrambledMembersGoIntoAnArchiveWithoutScrambledNames) {
    writeSource("plain.txt", "plain");
    openArchive("mixed.kxa");
    addFolder("pw", false, false);
    saveAndReopen();

    settings.record.optionFlags |= kOptionScramble;
    ASSERT_TRUE(doc->close());
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    EXPECT_TRUE(ui.textPrompts.empty());  // not locked: nothing to unlock
    EXPECT_TRUE(ui.messages.empty());
    writeSource("secret.txt", "secret");
    ui.texts.push_back({true, "lock key"});
    ui.texts.push_back({true, "lock key"});
    queuePassword("pw");
    EXPECT_EQ(addDroppedFile(*doc, sourceDir() + "secret.txt").succeeded, 1u);
    EXPECT_EQ(ui.textPrompts, (std::vector<std::string>{"Enter the key to LOCK this archive",
                                                        "Enter the key to LOCK this archive again, to confirm it"}));
    ASSERT_TRUE(doc->close());

    const ParsedArchive parsed = parseArchive(archivePath);
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.header.flags, 1u);
    EXPECT_TRUE(parsed.entries[0].header.flags & kFlagScrambled);
    EXPECT_FALSE(parsed.entries[1].header.flags & kFlagScrambled);

    settings.record.optionFlags &= ~kOptionScramble;
    ui.textPrompts.clear();
    ui.texts.push_back({true, "lock key"});
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    EXPECT_EQ(ui.textPrompts.size(), 1u);
    const std::string secretKey = memberPathFromDirectory(sourceDir()) + "SECRET.TXT";
    std::vector<std::string> rows = rowKeys();
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"PLAIN.TXT", secretKey}));
    EXPECT_EQ(testAll().succeeded, 2u);
    EXPECT_EQ(extractAll("pw", false, false).succeeded, 2u);
    EXPECT_EQ(readText(dir / "out" / "SECRET.TXT"), "secret");
}

}  // namespace
}  // namespace tess::test

namespace tess::test {
namespace {

// An archive made elsewhere may hold one key twice. Every operation works on
// the entry of each row (its place in the catalogue), never on the first
// entry of the row's key.
class DuplicateKeyTest : public OpsTest {
protected:
    // Rows read, top to bottom: \OTHER.TXT, then `second` and `first`, both
    // named SAME.TXT.
    void openDuplicates(MemberRecipe first, MemberRecipe second) {
        ArchiveRecipe recipe;
        recipe.password = "pw";
        recipe.members = {first, second, {.name = "OTHER.TXT", .content = "o"}};
        openBuilt(recipe, "dups.kxa");
        ASSERT_EQ(rowKeys(), (std::vector<std::string>{"\\OTHER.TXT", "\\SAME.TXT", "\\SAME.TXT"}));
    }
    void selectRow(std::size_t row) {
        doc->members().selectAll(false);
        doc->members().setSelected(row, true);
    }
};

TEST_F(DuplicateKeyTest, TestChecksEachEntryAgainstItsOwnDataAndVerifier) {
    openDuplicates({.name = "SAME.TXT", .content = "first copy"},
                   {.name = "SAME.TXT", .content = "second copy, damaged", .damaged = true});
    selectAll();
    queuePassword("pw");
    const OperationOutcome tested = testSelected(*doc, &ui.control);
    EXPECT_EQ(tested.failed, 1u);
    EXPECT_EQ(allResults(),
              "\\OTHER.TXT passed integrity test\r\n\\SAME.TXT failed integrity test\r\n"
              "\\SAME.TXT passed integrity test\r\n");
    EXPECT_EQ(doc->rowText(1, 2), "20");  // each row shows its own entry's size
    EXPECT_EQ(doc->rowText(2, 2), "10");
}

TEST_F(DuplicateKeyTest, DeleteTakesOnlyTheEntriesWhosePasswordMatched) {
    openDuplicates({.name = "SAME.TXT", .content = "first copy"},
                   {.name = "SAME.TXT", .content = "second copy", .password = "other"});
    selectOnly({"\\SAME.TXT"});
    queuePassword("pw");
    const OperationOutcome deleted = deleteSelected(*doc, &ui.control);
    EXPECT_EQ(deleted.succeeded, 1u);
    EXPECT_EQ(allResults(), "\\SAME.TXT invalid password\r\n");
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"\\OTHER.TXT", "\\SAME.TXT"}));
    EXPECT_EQ(doc->rowText(1, 2), "11");
    saveAndReopen();
    const ParsedArchive saved = parseArchive(archivePath);
    ASSERT_EQ(saved.entries.size(), 2u);
    EXPECT_EQ(saved.entries[0].name, "SAME.TXT");
    EXPECT_EQ(saved.entries[0].header.storedSize, 11u);  // the second copy, whose password never matched
    EXPECT_EQ(saved.entries[1].name, "OTHER.TXT");
}

TEST_F(DuplicateKeyTest, ExtractAndViewReadTheEntryOfTheirRow) {
    openDuplicates({.name = "SAME.TXT", .content = "first copy"},
                   {.name = "SAME.TXT", .content = "second copy", .password = "other"});
    selectRow(1);
    queuePassword("other");
    ui.extractDialogs.push_back(ExtractRecord{outDir(), 0, 0});
    const OperationOutcome extracted = extractSelected(*doc, &ui.control);
    EXPECT_EQ(extracted.succeeded, 1u) << allResults();
    EXPECT_EQ(readText(dir / "out" / "SAME.TXT"), "second copy");

    queuePassword("other");
    std::string viewed;
    ASSERT_TRUE(extractForViewing(*doc, "\\SAME.TXT", viewed)) << allResults();  // the top row of the key
    EXPECT_EQ(readText(viewed), "second copy");
    selectRow(2);
    queuePassword("pw");
    ui.extractDialogs.push_back(ExtractRecord{outDir(), 0, 1});
    EXPECT_EQ(extractSelected(*doc, &ui.control).succeeded, 1u) << allResults();
    EXPECT_EQ(readText(dir / "out" / "SAME.TXT"), "first copy");
}

}  // namespace
}  // namespace tess::test
