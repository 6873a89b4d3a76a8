#include <algorithm>
#include <fstream>
#include <memory>
#include <tuple>

#include "archive/store.h"
#include "ops/job.h"
#include "ops/jobs.h"
#include "ops/ops_fixture.h"
#include "ops/result_summary.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

class TestMembersTest : public OpsTest {
protected:
    OperationOutcome testAll(const std::string& password) {
        selectAll();
        queuePassword(password);
        return testSelected(*doc, &ui.control);
    }
    static ArchiveRecipe twoMembers() {
        ArchiveRecipe recipe;
        recipe.password = "right";
        recipe.members.push_back({"A.TXT", "\\", std::string(70000, 'a'), Cipher::Diamond2, Hash::Sha1});
        recipe.members.push_back({"B.TXT", "\\", "bee", Cipher::Des, Hash::Md5});
        return recipe;
    }
};

TEST_F(TestMembersTest, SavedAndNewlyAddedMembersPassInRowOrder) {
    openBuilt(twoMembers());
    writeSource("new.txt", "fresh");
    addFolder("right", false, false);
    ui.results.clear();
    const OperationOutcome outcome = testAll("right");
    EXPECT_EQ(outcome.succeeded, 3u);
    ASSERT_EQ(ui.results.size(), 1u);
    EXPECT_EQ(ui.results[0],
              "NEW.TXT passed integrity test\r\n\\B.TXT passed integrity test\r\n\\A.TXT passed integrity test\r\n");
    EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), "Testing: \\A.TXT"), ui.itemTexts.end());
    EXPECT_FALSE(doc->store().keys().diamond2().keyed());
}

TEST_F(TestMembersTest, WrongPasswordIsReportedPerMember) {
    openBuilt(twoMembers());
    const OperationOutcome outcome = testAll("wrong");
    EXPECT_EQ(outcome.failed, 2u);
    EXPECT_EQ(allResults(), "\\B.TXT invalid password\r\n\\A.TXT invalid password\r\n");
}

TEST_F(TestMembersTest, DamagedDataFailsItsCrc) {
    const std::vector<std::uint8_t> bytes = buildArchive(twoMembers());
    std::vector<std::uint8_t> damaged = bytes;
    damaged[kArchiveHeaderSize + 100] ^= 0x01;  // inside A.TXT's data
    archivePath = dir / "damaged.kxa";
    writeBytes(archivePath, damaged);
    ASSERT_TRUE(doc->openArchive(archivePath.string()));
    testAll("right");
    EXPECT_EQ(allResults(), "\\B.TXT passed integrity test\r\n\\A.TXT failed integrity test\r\n");
    EXPECT_NE(std::find(ui.itemTexts.begin(), ui.itemTexts.end(), "\\A.TXT: FAILED CRC32"), ui.itemTexts.end());
    EXPECT_EQ(readBytes(archivePath), damaged);  // testing changes nothing
}

TEST_F(TestMembersTest, CancelledPasswordTestsNothing) {
    openBuilt(twoMembers());
    selectAll();
    EXPECT_FALSE(testSelected(*doc).ran);
    EXPECT_TRUE(ui.results.empty());
}

// A working catalogue removed while the archive is open (a cleaner of
// temporary files): each member's look-up says so, none is tested.
TEST_F(TestMembersTest, ARemovedCatalogueCopyIsReportedForEachMember) {
    openBuilt(twoMembers());
    ASSERT_TRUE(fs::remove(work / kCatalogueCopyName));
    const OperationOutcome outcome = testAll("right");
    EXPECT_EQ(outcome.count(MemberResult::NotFound), 2u);
    EXPECT_EQ(outcome.succeeded, 0u);
    EXPECT_EQ(allResults(), "");
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& message : ui.messages) {
        EXPECT_EQ(message.text, kCatalogueCopyName);
        EXPECT_EQ(message.caption, "DNE");
    }
}

// What the command-line tool takes as the run goes: the same lines in the
// same order as the results window gets at the end, each member's outcome in
// row order, and the counts behind the summary, with nothing kept per member.
class CollectingReceiver final : public OutcomeReceiver {
public:
    void resultLines(std::string_view text) override { lines += text; }
    void memberOutcome(std::string_view key, MemberResult result, int error, bool unreported) override {
        outcomes.emplace_back(std::string(key), result, error, unreported);
    }
    std::string lines;
    std::vector<std::tuple<std::string, MemberResult, int, bool>> outcomes;
};

TEST_F(TestMembersTest, AReceiverGetsTheLinesAndOutcomesInRowOrderAsTheyAreRecorded) {
    // Small members (woken for in batches) around large ones, a damaged one
    // and one under another password, checked by four threads.
    ArchiveRecipe recipe;
    recipe.password = "right";
    for (int i = 0; i < 150; ++i) {
        MemberRecipe member{"M" + std::to_string(i) + ".TXT", "\\", std::string(i % 50 == 7 ? 40000 : 10 + i, 'x')};
        member.damaged = i == 31 || i == 8;
        if (i == 77) member.password = "other";
        recipe.members.push_back(member);
    }
    openBuilt(recipe);
    ui.control.setThreads(4);
    const OperationOutcome kept = testAll("right");
    const std::string keptLines = allResults();
    ASSERT_EQ(kept.members.size(), 150u);
    ASSERT_NE(keptLines.find("\\M8.TXT failed integrity test\r\n"), std::string::npos) << keptLines;
    ASSERT_NE(keptLines.find("\\M77.TXT invalid password\r\n"), std::string::npos) << keptLines;

    ui.results.clear();
    ui.summaries.clear();
    CollectingReceiver receiver;
    const std::unique_ptr<Job> job = makeTestJob(*doc);
    job->setReceiver(&receiver);
    queuePassword("right");
    const OperationOutcome streamed = runJobInline(*doc, *job, ui.control);

    EXPECT_EQ(receiver.lines, keptLines);
    ASSERT_EQ(receiver.outcomes.size(), kept.members.size());
    for (std::size_t i = 0; i < kept.members.size(); ++i) {
        const MemberOutcome& m = kept.members[i];
        EXPECT_EQ(receiver.outcomes[i], std::make_tuple(m.key, m.result, m.error, m.unreported)) << i;
    }
    EXPECT_TRUE(streamed.members.empty());
    EXPECT_TRUE(streamed.results.empty());
    EXPECT_TRUE(ui.results.empty());  // the lines went out already
    EXPECT_EQ(streamed.succeeded, 147u);
    EXPECT_EQ(streamed.failed, 3u);
    EXPECT_EQ(streamed.counts, kept.counts);
    EXPECT_EQ(testSummary(streamed), "Summary: 147 passed, 3 failed, 0 skipped");
    EXPECT_EQ(testSummary(kept), testSummary(streamed));

    // A front end that reads only the lines and the counts (the window): the
    // same results window and summary, and no outcome kept per member.
    ui.results.clear();
    ui.summaries.clear();
    const std::unique_ptr<Job> counted = makeTestJob(*doc);
    counted->keepMemberOutcomes(false);
    queuePassword("right");
    const OperationOutcome lean = runJobInline(*doc, *counted, ui.control);
    EXPECT_EQ(allResults(), keptLines);
    EXPECT_EQ(lean.results, keptLines);
    EXPECT_TRUE(lean.members.empty());
    EXPECT_EQ(lean.counts, kept.counts);
    EXPECT_EQ(testSummary(lean), testSummary(kept));
}

}  // namespace
}  // namespace tess::test
