// What a person is told and asked around the work itself: summary lines at
// the end of the results, what a folder add left out, why two names clash, a
// new archive that may be thrown away, and a password that is not carried
// over to the next archive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ops/ops_fixture.h"
#include "ops/result_summary.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

class ClosingAndSummariesTest : public OpsTest {
protected:
    // An archive of three members under "pw", the data of the one named
    // `damaged` altered so that its CRC fails.
    void openWithDamagedMember(const std::string& damaged) {
        ArchiveRecipe recipe;
        recipe.password = "pw";
        std::size_t offset = kArchiveHeaderSize;
        std::size_t damagedAt = 0;  // none when no member is named
        for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
            MemberRecipe member;
            member.name = name;
            member.content = std::string("content of ") + name;
            if (member.name == damaged) damagedAt = offset + 2;
            offset += member.content.size();
            recipe.members.push_back(member);
        }
        std::vector<std::uint8_t> bytes = buildArchive(recipe);
        if (damagedAt != 0) bytes[damagedAt] ^= 0x5A;
        archivePath = dir / "damaged.kxa";
        writeBytes(archivePath, bytes);
        ASSERT_TRUE(doc->openArchive(archivePath.string()));
    }
    std::string lastSummary() const { return ui.summaries.empty() ? std::string() : ui.summaries.back(); }
};

TEST_F(ClosingAndSummariesTest, TestAndExtractEndWithASummaryLine) {
    openWithDamagedMember("B.TXT");
    selectAll();
    queuePassword("pw");
    testSelected(*doc, &ui.control);
    EXPECT_EQ(lastSummary(), "Summary: 2 passed, 1 failed, 0 skipped");

    // A file in the way is skipped, the damaged member failed, the rest extracted.
    std::ofstream(dir / "out" / "C.TXT") << "mine";
    extractAll("pw", false, false);
    EXPECT_EQ(lastSummary(), "Summary: 1 extracted, 1 failed, 1 skipped");
    EXPECT_EQ(ui.summaries.size(), 2u);
}

TEST_F(ClosingAndSummariesTest, ExtractWithNothingToReportShowsNoResultsWindow) {
    openWithDamagedMember("none");
    extractAll("pw", false, false);
    EXPECT_TRUE(ui.results.empty());
    EXPECT_TRUE(ui.summaries.empty());
}

TEST_F(ClosingAndSummariesTest, FolderAddSaysWhatItLeftOutEvenWithNothingFailed) {
    writeSource("plain.txt", "1");
    writeSource(".hidden", "2");
    symlink("plain.txt", (dir / "src" / "one.lnk").c_str());
    symlink("plain.txt", (dir / "src" / "two.lnk").c_str());
    openArchive();
    const OperationOutcome outcome = addFolder("pw", false, false);
    EXPECT_EQ(outcome.failed, 0u);
    ASSERT_EQ(ui.results.size(), 1u);  // the window is shown for the summary alone
    EXPECT_EQ(ui.results[0], "");
    EXPECT_EQ(lastSummary(), "skipped 1 hidden, 2 links");
    EXPECT_EQ(skippedSummary(outcome.skipped), lastSummary());
}

// Two files whose names differ only in letter case meet under one key.
TEST_F(ClosingAndSummariesTest, DuplicateThatDiffersOnlyInLetterCaseSaysWhy) {
    writeSource("README", "upper");
    writeSource("readme", "lower");
    writeSource("docs/notes.txt", "1");
    writeSource("more/notes.txt", "2");
    openArchive();
    addFolder("pw", true, false);
    // Names that are the same to the letter need no explanation.
    EXPECT_EQ(
        allResults(),
        "NOTES.TXT already exists\r\n"
        "README already exists: names are stored in capitals, so \"README\" and \"readme\" are the same name\r\n");
}

TEST_F(ClosingAndSummariesTest, NewArchiveIsAskedAboutAsItCloses) {
    writeSource("a.txt", "a");
    const std::string file = (dir / "src" / "a.txt").string();
    const auto addOne = [&] {
        queuePassword("pw");
        addDroppedFile(*doc, file, &ui.control);
    };
    // Keep it open: nothing changes.
    ASSERT_TRUE(doc->newArchive());
    addOne();
    ui.newArchiveAnswers.push_back(NewArchiveChoice::KeepOpen);
    EXPECT_FALSE(doc->close());
    EXPECT_TRUE(doc->isOpen());
    EXPECT_TRUE(doc->isModified());
    // Discard: no Save As, no archive anywhere, the working files gone.
    ui.newArchiveAnswers.push_back(NewArchiveChoice::Discard);
    const auto logged = ui.log.size();
    ASSERT_TRUE(doc->close());
    EXPECT_FALSE(doc->isOpen());
    for (std::size_t i = logged; i < ui.log.size(); ++i) EXPECT_NE(ui.log[i], "saveas");
    EXPECT_TRUE(fs::is_empty(work) || !fs::exists(work / kDataWorkFileName));
    EXPECT_EQ(ui.newArchiveQuestions, 2);
    // Save: Save As follows.
    ASSERT_TRUE(doc->newArchive());
    addOne();
    ui.saveAs.push_back((dir / "kept.kxa").string());
    ASSERT_TRUE(doc->close());
    EXPECT_TRUE(fs::exists(dir / "kept.kxa"));
    EXPECT_EQ(ui.newArchiveQuestions, 3);
    // Nothing added: nothing to ask. The Save command asks for the name alone.
    ASSERT_TRUE(doc->newArchive());
    ASSERT_TRUE(doc->close());
    ASSERT_TRUE(doc->newArchive());
    addOne();
    ui.saveAs.push_back((dir / "saved.kxa").string());
    ASSERT_TRUE(doc->save());
    EXPECT_EQ(ui.newArchiveQuestions, 3);
    EXPECT_TRUE(fs::exists(dir / "saved.kxa"));
}

TEST_F(ClosingAndSummariesTest, TypedPasswordIsForgottenWhenTheArchiveClosesUnlessRemembered) {
    openWithDamagedMember("none");
    selectAll();
    queuePassword("typed");
    testSelected(*doc, &ui.control);
    // Saving reopens the same archive: the password stays offered.
    doc->setModified();
    ASSERT_TRUE(doc->save());
    selectAll();
    queuePassword("pw");
    testSelected(*doc, &ui.control);
    EXPECT_EQ(ui.passwordPrompts.back().password.view(), "typed");
    // Another archive: the default password is offered, not the one typed.
    ASSERT_TRUE(doc->close());
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    selectAll();
    PasswordAnswer remembered;
    remembered.password = "pw";
    remembered.remember = true;
    ui.passwords.push_back(remembered);
    testSelected(*doc, &ui.control);
    EXPECT_EQ(ui.passwordPrompts.back().password.view(), "VOLT");
    // Remembered: kept for the run, no dialog at all.
    ASSERT_TRUE(doc->close());
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    const auto prompts = ui.passwordPrompts.size();
    selectAll();
    testSelected(*doc, &ui.control);
    EXPECT_EQ(ui.passwordPrompts.size(), prompts);
    EXPECT_EQ(lastSummary(), "Summary: 3 passed, 0 failed, 0 skipped");
}

}  // namespace
}  // namespace tess::test
