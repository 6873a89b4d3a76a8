// Each kind of job run on a worker thread while the front end's thread reads
// what a window shows (row texts, the summary, the busy state) and another
// thread cancels at a random chunk. Run under ThreadSanitizer by the test
// script; the archive must come out byte-identical (cancelled before the new
// archive was in place) or complete.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "ops/jobs.h"
#include "ops/ops_fixture.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

constexpr std::size_t kMemberSize = 3 * 64512 + 5;

class JobThreadsTest : public OpsTest {
protected:
    void SetUp() override {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeSource(name, std::string(kMemberSize, name[0]));
        openArchive();
        addFolder("pw", false, false);
        saveAndReopen();
        ui.passwords.clear();
        PasswordAnswer remembered;
        remembered.password = "pw";
        remembered.remember = true;
        ui.passwords.push_back(remembered);
    }

    // prepare() here, run() on a worker, finish() here after the worker ended;
    // meanwhile this thread reads and a third thread cancels once `cancelAt`
    // bytes are done (never when it is 0). True when the job was cancelled.
    bool runThreaded(Job& job, std::uint64_t cancelAt) {
        JobControl control;
        if (!job.prepare()) {
            job.finish();
            return false;
        }
        EXPECT_TRUE(doc->beginJob());
        std::atomic<bool> done{false};
        std::thread worker([&] {
            job.run(control);
            done.store(true);
        });
        std::thread canceller([&] {
            while (!done.load()) {
                if (cancelAt != 0 && control.done() >= cancelAt) {
                    control.requestCancel();
                    return;
                }
                std::this_thread::yield();
            }
        });
        std::size_t reads = 0;
        do {  // at least once, however fast the worker is
            EXPECT_TRUE(doc->isBusy());
            for (std::size_t row = 0; row < doc->members().size(); ++row)
                for (int column = 1; column <= 4; ++column) reads += doc->rowText(row, column).size();
            reads += doc->statusText().size() + control.snapshot().item.size();
        } while (!done.load());
        worker.join();
        canceller.join();
        doc->endJob();
        job.finish();
        EXPECT_GT(reads, 0u);
        return job.outcome().cancelled;
    }

    std::uint64_t randomChunk() {
        std::uniform_int_distribution<std::uint64_t> pick(1, 3 * kMemberSize);
        return pick(random_);
    }

    void expectArchiveTestsClean(std::size_t members) {
        selectAll();
        const OperationOutcome tested = testSelected(*doc);
        EXPECT_EQ(tested.succeeded, members);
        EXPECT_EQ(tested.failed, 0u);
    }

    std::mt19937_64 random_{std::random_device{}()};
};

TEST_F(JobThreadsTest, ReadingJobsOnAWorker) {
    const std::vector<std::uint8_t> before = readBytes(archivePath);
    for (int round = 0; round < 3; ++round) {
        selectAll();
        runThreaded(*makeTestJob(*doc), round == 0 ? 0 : randomChunk());
        selectAll();
        ui.extractDialogs.push_back(ExtractRecord{outDir(), 0, 1});
        runThreaded(*makeExtractJob(*doc), round == 0 ? 0 : randomChunk());
        runThreaded(*makeViewJob(*doc, memberOfRowKey(*doc, "A.TXT")), round == 0 ? 0 : randomChunk());
        EXPECT_EQ(readBytes(archivePath), before);
    }
    EXPECT_EQ(readText(dir / "out" / "B.TXT"), std::string(kMemberSize, 'b'));
}

TEST_F(JobThreadsTest, ChangingJobsOnAWorkerThenASaveCancelledOrComplete) {
    const std::vector<std::uint8_t> before = readBytes(archivePath);
    writeSource("d.txt", std::string(kMemberSize, 'd'));
    ui.addDialogs.push_back(AddFilesRecord{sourceDir(), "D.TXT", 0, 0});
    runThreaded(*makeAddFolderJob(*doc), 0);
    runThreaded(*makeAddFilesJob(*doc, {sourceDir() + "e.txt"}), 0);  // no such file: nothing added
    doc->members().selectAll(false);
    doc->members().setSelected(doc->members().size() - 1, true);  // the oldest row
    runThreaded(*makeDeleteJob(*doc), 0);
    ASSERT_EQ(doc->members().size(), 3u);

    const std::unique_ptr<CloseJob> close = makeCloseJob(*doc, AfterClose::Reopen);
    const bool cancelled = runThreaded(*close, randomChunk());
    if (cancelled) {
        EXPECT_EQ(readBytes(archivePath), before);
        EXPECT_TRUE(doc->isModified());
        saveAndReopen();
    }
    ASSERT_TRUE(doc->isOpen());
    EXPECT_EQ(doc->members().size(), 3u);
    expectArchiveTestsClean(3);
}

}  // namespace
}  // namespace tess::test
