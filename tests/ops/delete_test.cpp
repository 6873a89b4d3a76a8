/*
 * Deletes selected members through deleteSelected and checks the rows, result lines, modified
 * flag, headers and deleted list that follow. Each test sets up an archive in one of two ways:
 * from source files with addFolder, or from an ArchiveRecipe with openBuilt. It then picks rows,
 * queues one password and runs the delete. A member whose password differs is reported and kept. A
 * member added since the open is kept without a report. A read-only archive refuses deleting and
 * adding before any password prompt.
 */
#include <cerrno>

#include "ops/ops_fixture.h"
#include "platform/file_ops.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

class DeleteTest : public OpsTest {};

// The two folders are added under different passwords. Queuing "first" opens a.txt and c.txt, so
// two succeed, while B.TXT, added under "second", fails and stays as the only row.
TEST_F(DeleteTest, OnlyMembersTheirPasswordOpensAreDeleted) {
    writeSource("one/a.txt", "a");
    writeSource("one/c.txt", "c");
    writeSource("two/b.txt", "b");
    openArchive();
    addFolder("first", false, false, "*.*", sourceDir() + "one/");
    addFolder("second", false, false, "*.*", sourceDir() + "two/");
    saveAndReopen();
    selectAll();
    queuePassword("first");
    const OperationOutcome outcome = deleteSelected(*doc);
    EXPECT_EQ(outcome.succeeded, 2u);
    EXPECT_EQ(outcome.failed, 1u);
    EXPECT_EQ(allResults(), "B.TXT invalid password\r\n");
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"B.TXT"}));
    EXPECT_TRUE(doc->isModified());
    // rfind with position 0 can only match at the start, so this checks that the last status text
    // begins with "Deleting: ".
    EXPECT_EQ(ui.statusTexts.back().rfind("Deleting: ", 0), 0u);

    // Reopening from disk shows the delete reached the saved file: both the rows and the parsed
    // archive hold one entry.
    saveAndReopen();
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"B.TXT"}));
    EXPECT_EQ(parseArchive(archivePath).entries.size(), 1u);
}

TEST_F(DeleteTest, MembersAddedSinceTheOpenStayUnreported) {
    ArchiveRecipe recipe;
    recipe.password = "pw";
    recipe.members.push_back({"OLD.TXT", "\\", "old"});
    openBuilt(recipe);
    writeSource("new.txt", "new");
    addFolder("pw", false, false);
    // Results are cleared after the add so that only lines written by the delete are judged.
    ui.results.clear();
    selectAll();
    queuePassword("pw");
    deleteSelected(*doc);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"NEW.TXT"}));
    EXPECT_TRUE(ui.results.empty());
}

TEST_F(DeleteTest, NothingSelectedStillAsksThePasswordAndShowsNothing) {
    ArchiveRecipe recipe;
    recipe.members.push_back({"OLD.TXT", "\\", "old"});
    openBuilt(recipe);
    doc->members().selectAll(false);
    queuePassword(recipe.password);
    EXPECT_TRUE(deleteSelected(*doc).ran);
    // The prompt is counted in ui.log: it is asked for exactly once even with no row selected.
    EXPECT_EQ(std::count(ui.log.begin(), ui.log.end(), "password"), 1);
    EXPECT_TRUE(ui.results.empty());
    EXPECT_FALSE(doc->isModified());
}

TEST_F(DeleteTest, RemainingRowsKeepTheirOrderAndSelection) {
    ArchiveRecipe recipe;
    recipe.password = "pw";
    // Recipe members stored under path "\" get keys "\A" to "\D", while NEW, added from a folder,
    // has no leading backslash.
    for (const char* n : {"A", "B", "C", "D"}) recipe.members.push_back({n, "\\", n});
    openBuilt(recipe);
    writeSource("new", "new");
    addFolder("pw", false, false);
    // Rows read NEW, D, C, B, A; NEW was added since the open and stays.
    selectOnly({"NEW", "\\C", "\\A"});
    queuePassword("pw");
    deleteSelected(*doc);
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"NEW", "\\D", "\\B"}));
    // Row 0 is NEW, still selected because it was kept; the other kept rows were never selected.
    EXPECT_TRUE(doc->members().isSelected(0));
    EXPECT_FALSE(doc->members().isSelected(1));
    EXPECT_FALSE(doc->members().isSelected(2));
    EXPECT_EQ(doc->headers().find("\\C"), nullptr);
    EXPECT_NE(doc->headers().find("\\B"), nullptr);
    EXPECT_EQ(doc->deleted().keys(), (std::vector<std::string>{"\\A", "\\C"}));  // last row first
}

}  // namespace
}  // namespace tess::test

namespace tess::test {
namespace {

// Adding and deleting are refused on a read-only archive before the password
// is asked or anything is written.
TEST_F(DeleteTest, ChangesToAReadOnlyArchiveAreRefusedAtOnce) {
    writeSource("a.txt", "a");
    openArchive();
    addFolder("pw", false, false);
    saveAndReopen();
    // The bytes saved before the read-only reopen are kept to prove at the end that nothing
    // touched the file.
    const std::vector<std::uint8_t> before = readBytes(archivePath);
    // The hook makes the writability check fail with EROFS during the reopen, which opens the
    // document read-only. It is cleared at once so the later steps run without faults.
    setFileFaultHookForTesting([](FileStep step) { return step == FileStep::CheckWritable ? EROFS : 0; });
    saveAndReopen();
    setFileFaultHookForTesting({});
    ASSERT_TRUE(doc->isReadOnly());
    ui.messages.clear();
    selectAll();
    const OperationOutcome deleted = deleteSelected(*doc);
    writeSource("b.txt", "b");
    const OperationOutcome added = addDroppedFile(*doc, sourceDir() + "b.txt");
    const OperationOutcome addedFolder = addFolder("pw", false, false);
    EXPECT_EQ(ui.passwords.size(), 1u);  // never asked for
    for (const OperationOutcome* outcome : {&deleted, &added, &addedFolder}) {
        EXPECT_FALSE(outcome->ran);
        EXPECT_EQ(outcome->succeeded, 0u);
    }
    // There is one message per refused operation, three in all, each naming the archive path.
    ASSERT_EQ(ui.messages.size(), 3u);
    for (const Message& m : ui.messages)
        EXPECT_EQ(m.text, archivePath.string() + " is read-only; it cannot be changed");
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(doc->members().size(), 1u);
    // Closing must succeed and leave the archive byte for byte as it was.
    ASSERT_TRUE(doc->close());
    EXPECT_EQ(readBytes(archivePath), before);
}

}  // namespace
}  // namespace tess::test
