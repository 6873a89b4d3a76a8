// Jobs: cancel between chunks with its clean-up, writes that fall short, and
// the one-job-at-a-time rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "ops/jobs.h"
#include "ops/ops_fixture.h"
#include "platform/file_ops.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// 5 * 64512 + 17 = 322577 bytes, five full chunks and a 17-byte sixth, so cancels and faults can
// land in the middle of one member.
constexpr std::size_t kBig = 5 * 64512 + 17;  // several chunks

std::string bigText(char c) { return std::string(kBig, c); }

// Asks for a cancel once `after` bytes have been done.
void cancelAfter(JobControl& control, std::uint64_t after) {
    // An interval of 0 ms makes the listener run on every progress report. It receives the control
    // as const, hence the const_cast to request the cancel.
    control.setListener(
        [after](const JobControl& c) {
            if (c.done() >= after) const_cast<JobControl&>(c).requestCancel();
        },
        std::chrono::milliseconds(0));
}

class JobTest : public OpsTest {
protected:
    // Clearing the hook on teardown keeps a fault set by a failed test from reaching later tests.
    ~JobTest() override { setFileFaultHookForTesting({}); }

    // An archive with one big member "\BIG.TXT" and a small one, saved.
    void openTwoMembers() {
        writeSource("big.txt", bigText('b'));
        writeSource("small.txt", "small");
        openArchive();
        addFolder("pw", false, false);
        saveAndReopen();
    }
    std::uint64_t dataWorkLength() { return *streamLength(doc->store().dataWorkFile()); }
    OperationOutcome extractWith(JobControl& control, bool overwrite) {
        selectAll();
        queuePassword("pw");
        // The last field is the overwrite flag, 1 or 0, and the destination is the out folder.
        ui.extractDialogs.push_back(ExtractRecord{outDir(), 0, overwrite ? 1u : 0u});
        return runJobInline(*doc, *makeExtractJob(*doc), control);
    }
};

// The cancel comes after 2 * 64512 = 129024 bytes, inside BIG.TXT's 322577. With no prior file the
// half-written BIG.TXT must vanish; with one and overwrite on, the old content stays.
TEST_F(JobTest, CancelledExtractRemovesTheHalfWrittenFileAndKeepsAnOverwrittenOne) {
    openTwoMembers();
    fs::create_directories(dir / "out");
    struct Case {
        bool existing;
        bool overwrite;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        fs::remove(dir / "out" / "BIG.TXT");
        fs::remove(dir / "out" / "SMALL.TXT");
        if (c.existing) std::ofstream(dir / "out" / "BIG.TXT") << "old content";
        ui.results.clear();
        JobControl control;
        cancelAfter(control, 2 * 64512);
        const OperationOutcome outcome = extractWith(control, c.overwrite);
        EXPECT_TRUE(outcome.cancelled);
        ASSERT_FALSE(outcome.members.empty());
        EXPECT_EQ(outcome.members.back().result, MemberResult::Cancelled);
        ASSERT_EQ(ui.results.size(), 1u);
        EXPECT_TRUE(ui.results[0].ends_with("Cancelled by the user.\r\n")) << ui.results[0];
        if (c.existing)
            EXPECT_EQ(readText(dir / "out" / "BIG.TXT"), "old content");
        else
            EXPECT_FALSE(fs::exists(dir / "out" / "BIG.TXT"));
        // No temporary file is left in the destination.
        for (const auto& e : fs::directory_iterator(dir / "out")) {
            const std::string name = e.path().filename().string();
            // SMALL.TXT may have been extracted before the cancel; any other name, such as a
            // temporary copy, fails here.
            EXPECT_TRUE(name == "SMALL.TXT" || (c.existing && name == "BIG.TXT")) << name;
        }
    }
}

// The source folder is emptied and refilled so the add sees only first.txt (5 bytes) and
// second.txt (322577 bytes). The cancel after 64512 bytes falls while second.txt is being added.
TEST_F(JobTest, CancelledAddLeavesNoHalfMemberAndCutsTheDataFileBack) {
    openTwoMembers();
    fs::remove_all(dir / "src");
    writeSource("first.txt", "first");
    writeSource("second.txt", bigText('s'));
    const std::uint64_t before = dataWorkLength();
    queuePassword("pw");
    ui.addDialogs.push_back(AddFilesRecord{sourceDir(), "*.*", 0, 0});
    JobControl control;
    cancelAfter(control, 64512);
    const OperationOutcome outcome = runJobInline(*doc, *makeAddFolderJob(*doc), control);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(allResults().ends_with("Cancelled by the user.\r\n"));
    // Whatever was complete before the cancel is kept; the half member is not.
    const std::vector<std::string> rows = rowKeys();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "SECOND.TXT"), 0);
    EXPECT_EQ(doc->headers().find("SECOND.TXT"), nullptr);
    // If FIRST.TXT finished before the cancel, there are three rows and the data working file grew
    // by exactly its 5 bytes; otherwise it did not grow.
    const std::uint64_t firstLength = rows.size() == 3 ? 5 : 0;
    EXPECT_EQ(dataWorkLength(), before + firstLength);
    saveAndReopen();
    EXPECT_EQ(rowKeys().size(), 2 + (firstLength ? 1u : 0u));
    selectAll();
    queuePassword("pw");
    // Testing every row after the reopen shows the kept members are whole.
    EXPECT_EQ(testSelected(*doc).failed, 0u);
}

TEST_F(JobTest, CancelledSaveLeavesTheArchiveUnchangedAndTheDocumentModified) {
    openTwoMembers();
    fs::remove_all(dir / "src");
    writeSource("new.txt", bigText('n'));
    addFolder("pw", false, false);
    const std::vector<std::uint8_t> before = readBytes(archivePath);
    // In the old member's copy, and in the last chunk before the new archive
    // goes into place.
    for (const std::uint64_t at : {std::uint64_t{1}, std::uint64_t{3 * 64512}, std::uint64_t{kBig}}) {
        // The cancel points are 1 byte, 3 * 64512 = 193536 bytes and kBig = 322577 bytes. Each run
        // uses a fresh control and a fresh close job.
        JobControl control;
        cancelAfter(control, at);
        const std::unique_ptr<CloseJob> job = makeCloseJob(*doc, AfterClose::Nothing);
        const OperationOutcome outcome = runJobInline(*doc, *job, control);
        EXPECT_TRUE(outcome.cancelled) << at;
        EXPECT_FALSE(job->closed());
        // After each cancel the archive on disk is unchanged, the document stays open and modified
        // with three rows, and no ".saving-" file is left beside it.
        EXPECT_EQ(readBytes(archivePath), before) << at;
        EXPECT_TRUE(doc->isOpen());
        EXPECT_TRUE(doc->isModified());
        EXPECT_EQ(rowKeys().size(), 3u);
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos) << e.path();
    }
    // Nothing pending was lost: the next save holds every member.
    saveAndReopen();
    EXPECT_EQ(rowKeys().size(), 3u);
    selectAll();
    queuePassword("pw");
    const OperationOutcome tested = testSelected(*doc);
    EXPECT_EQ(tested.succeeded, 3u);
    EXPECT_EQ(tested.failed, 0u);
}

TEST_F(JobTest, ShortWriteWhileExtractingIsReportedAndLeavesNothingHalfWritten) {
    openTwoMembers();
    fs::create_directories(dir / "out");
    for (const bool existing : {false, true}) {
        fs::remove(dir / "out" / "BIG.TXT");
        fs::remove(dir / "out" / "SMALL.TXT");
        if (existing) std::ofstream(dir / "out" / "BIG.TXT") << "old content";
        ui.results.clear();
        int writes = 0;
        setFileFaultHookForTesting(
            [&](FileStep step) { return step == FileStep::MemberWrite && ++writes == 2 ? ENOSPC : 0; });
        JobControl control;
        // With one thread the writes are counted in order, so the second member write fails with
        // ENOSPC. That write belongs to BIG.TXT, while SMALL.TXT is still written.
        control.setThreads(1);  // the hook counts the writes of both members in turn
        const OperationOutcome outcome = extractWith(control, true);
        setFileFaultHookForTesting({});
        EXPECT_EQ(outcome.failed, 1u);
        EXPECT_EQ(outcome.succeeded, 1u);
        // The message carries the error text for ENOSPC in parentheses.
        EXPECT_EQ(allResults(), "BIG.TXT could not be written (No space left on device)\r\n");
        const auto big = std::find_if(outcome.members.begin(), outcome.members.end(),
                                      [](const MemberOutcome& m) { return m.key == "BIG.TXT"; });
        ASSERT_NE(big, outcome.members.end());
        EXPECT_EQ(big->result, MemberResult::IoError);
        EXPECT_EQ(big->error, ENOSPC);
        if (existing)
            EXPECT_EQ(readText(dir / "out" / "BIG.TXT"), "old content");
        else
            EXPECT_FALSE(fs::exists(dir / "out" / "BIG.TXT"));
        EXPECT_EQ(readText(dir / "out" / "SMALL.TXT"), "small");
    }
}

TEST_F(JobTest, ShortWriteWhileAddingIsReportedAndTheMemberLeftOut) {
    openArchive();
    writeSource("big.txt", bigText('b'));
    int writes = 0;
    // The third member write while adding big.txt fails with ENOSPC. The member is left out, no
    // row appears and the data working file keeps its length.
    setFileFaultHookForTesting(
        [&](FileStep step) { return step == FileStep::MemberWrite && ++writes == 3 ? ENOSPC : 0; });
    const std::uint64_t before = dataWorkLength();
    const OperationOutcome outcome = addFolder("pw", false, false);
    setFileFaultHookForTesting({});
    EXPECT_EQ(outcome.failed, 1u);
    ASSERT_EQ(outcome.members.size(), 1u);
    EXPECT_EQ(outcome.members[0].result, MemberResult::IoError);
    EXPECT_EQ(allResults(), "BIG.TXT could not be written (No space left on device)\r\n");
    EXPECT_TRUE(rowKeys().empty());
    EXPECT_EQ(dataWorkLength(), before);
    // The archive saved afterwards is sound and holds what was added later.
    addFolder("pw", false, false);
    saveAndReopen();
    EXPECT_EQ(rowKeys(), (std::vector<std::string>{"BIG.TXT"}));
}

TEST_F(JobTest, ASecondJobIsRefusedWhileOneRuns) {
    openTwoMembers();
    // Taking the job slot by hand makes isBusy true and any further beginJob fail.
    ASSERT_TRUE(doc->beginJob());
    EXPECT_TRUE(doc->isBusy());
    EXPECT_FALSE(doc->beginJob());
    selectAll();
    queuePassword("pw");
    JobControl control;
    // A test job run while the slot is held reports it did not run and takes no queued password.
    const OperationOutcome refused = runJobInline(*doc, *makeTestJob(*doc), control);
    EXPECT_FALSE(refused.ran);
    EXPECT_EQ(ui.passwords.size(), 1u);  // nothing was asked
    // Once endJob frees the slot, the same job runs and tests both members.
    doc->endJob();
    EXPECT_FALSE(doc->isBusy());
    EXPECT_EQ(runJobInline(*doc, *makeTestJob(*doc), control).succeeded, 2u);
}

}  // namespace
}  // namespace tess::test
