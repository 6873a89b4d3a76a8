// Members processed several at once: the archive, the result lines and the
// outcome list must be those of a one-at-a-time run, and a cancel must leave
// things as a one-at-a-time cancel does. Also run under ThreadSanitizer by
// the test script.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/catalogue.h"
#include "ops/jobs.h"
#include "ops/ops_fixture.h"
#include "support/inline_jobs.h"

namespace tess::test {
namespace {

namespace fs = std::filesystem;

// More threads than this machine may have cores, so that members really
// overlap wherever the tests run.
constexpr unsigned kThreads = 3;

std::string content(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 17 + (i >> 9)) & 0xFF);
    return s;
}

// Sizes around the chunk size, empty files, and two members big enough to be
// read ahead and written behind on their own thread.
const std::vector<std::size_t> kSizes = {0,     1,       64511, 64512, 64513, 1300000, 7,     200000,
                                         33333, 1100000, 0,     4096,  90000, 5,       65000, 300};

class ParallelTest : public OpsTest {
protected:
    void writeTree() {
        for (std::size_t i = 0; i < kSizes.size(); ++i)
            writeSource((i % 3 == 0 ? "sub/" : "") + std::string("f") + std::to_string(i) + ".bin",
                        content(kSizes[i], static_cast<unsigned>(i)));
    }

    // The archive `name` with the tree added by `threads` threads and the
    // random source seeded, saved; returns its bytes.
    std::vector<std::uint8_t> addTree(const std::string& name, unsigned threads) {
        if (doc->isOpen()) {
            EXPECT_TRUE(doc->close());
        }
        openArchive(name);
        doc->store().random().reseed(4711);
        ui.control.setThreads(threads);
        const OperationOutcome added = addFolder("pw", true, true);
        EXPECT_FALSE(added.cancelled);
        EXPECT_EQ(added.succeeded, kSizes.size());
        outcomes.push_back(added);
        saveAndReopen();
        return readBytes(archivePath);
    }

    static std::vector<std::string> keysOf(const OperationOutcome& outcome) {
        std::vector<std::string> keys;
        for (const MemberOutcome& m : outcome.members) keys.push_back(m.key);
        return keys;
    }

    // The index in kSizes of the member of `key` ("...\F12.BIN" is 12).
    static std::size_t indexOf(const std::string& key) { return std::stoul(key.substr(key.rfind('\\') + 2)); }
    static std::string nameOf(const std::string& key) { return key.substr(key.rfind('\\') + 1); }

    // Cancels once `bytes` are done, from whichever thread reports them.
    void cancelAfter(std::uint64_t bytes) {
        ui.control.setListener(
            [bytes](const JobControl& c) {
                if (c.done() >= bytes) const_cast<JobControl&>(c).requestCancel();
            },
            std::chrono::milliseconds(0));
    }

    std::vector<OperationOutcome> outcomes;
};

TEST_F(ParallelTest, AddInParallelLaysOutTheArchiveAsOneThreadDoes) {
    writeTree();
    const std::vector<std::uint8_t> one = addTree("one.kxa", 1);
    const std::vector<std::string> rowsOne = rowKeys();
    const std::vector<std::uint8_t> many = addTree("many.kxa", kThreads);
    EXPECT_EQ(rowKeys(), rowsOne);
    EXPECT_EQ(keysOf(outcomes[1]), keysOf(outcomes[0]));
    // With the same seed even the IVs and verifier fill agree.
    EXPECT_TRUE(many == one);

    // And the members read back intact, in parallel and one at a time.
    for (const unsigned threads : {1u, kThreads}) {
        ui.control.setThreads(threads);
        selectAll();
        queuePassword("pw");
        const OperationOutcome tested = testSelected(*doc, &ui.control);
        EXPECT_EQ(tested.succeeded, kSizes.size());
        EXPECT_EQ(tested.failed, 0u);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        const OperationOutcome extracted = extractAll("pw", false, false);
        EXPECT_EQ(extracted.succeeded, kSizes.size());
        for (std::size_t i = 0; i < kSizes.size(); ++i)
            EXPECT_TRUE(readText(dir / "out" / ("F" + std::to_string(i) + ".BIN")) ==
                        content(kSizes[i], static_cast<unsigned>(i)))
                << i;
    }
}

TEST_F(ParallelTest, ResultLinesAndOutcomesComeInListOrder) {
    writeTree();
    addTree("order.kxa", kThreads);
    // Every other output exists already: "did not overwrite" lines between
    // members that are written.
    fs::create_directories(dir / "out");
    for (std::size_t i = 0; i < kSizes.size(); i += 2)
        std::ofstream(dir / "out" / ("F" + std::to_string(i) + ".BIN")) << "old";

    std::vector<OperationOutcome> extracted, tested;
    for (const unsigned threads : {1u, kThreads}) {
        ui.control.setThreads(threads);
        extracted.push_back(extractAll("pw", false, false));
        for (std::size_t i = 1; i < kSizes.size(); i += 2) fs::remove(dir / "out" / ("F" + std::to_string(i) + ".BIN"));
        selectAll();
        queuePassword("pw");
        tested.push_back(testSelected(*doc, &ui.control));
    }
    EXPECT_EQ(extracted[1].results, extracted[0].results);
    EXPECT_EQ(keysOf(extracted[1]), keysOf(extracted[0]));
    EXPECT_EQ(keysOf(extracted[0]), rowKeys());
    EXPECT_EQ(extracted[0].failed, (kSizes.size() + 1) / 2);
    EXPECT_NE(extracted[0].results.find("F2.BIN already exists. Did not overwrite"), std::string::npos);
    EXPECT_EQ(tested[1].results, tested[0].results);
    EXPECT_EQ(keysOf(tested[0]), rowKeys());
    EXPECT_EQ(readText(dir / "out" / "F0.BIN"), "old");
}

// Files that shrink and grow between the directory search and the read are
// read once more, whole, as they are now; the members after them are laid
// out again behind them, exactly as one thread lays them out.
TEST_F(ParallelTest, FilesChangingSizeDuringAParallelAdd) {
    const std::vector<std::size_t> sizes = {300000, 2000000, 200000, 1500000, 50000, 70000};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        paths.push_back(writeSource("c" + std::to_string(i) + ".bin", content(sizes[i], 9)).string());
    // The dates stored are those the search found: the same in both runs.
    const fs::file_time_type when = fs::last_write_time(paths[0]);
    const auto resize = [&](std::size_t i, std::size_t size) {
        std::ofstream(paths[i], std::ios::binary | std::ios::trunc) << content(size, 9);
        fs::last_write_time(paths[i], when);
    };
    std::vector<std::vector<std::uint8_t>> archives;
    for (const unsigned threads : {1u, kThreads}) {
        if (doc->isOpen()) {
            ASSERT_TRUE(doc->close());
        }
        openArchive("changing" + std::to_string(threads) + ".kxa");
        doc->store().random().reseed(99);
        ui.control.setThreads(threads);
        const std::uint64_t base = doc->store().dataWorkEnd();  // the working file's own header
        for (std::size_t i = 0; i < sizes.size(); ++i) resize(i, sizes[i]);
        // The job searched for the files before it reports its total; they
        // change right then, before any is read.
        bool changed = false;
        ui.control.setListener(
            [&](const JobControl& c) {
                if (changed || c.total() <= 1) return;
                changed = true;
                resize(1, 100000);  // shrinks
                resize(2, 400000);  // grows: stored whole, not cut at the size found
                resize(4, 0);       // empties
            },
            std::chrono::milliseconds(0));
        queuePassword("pw");
        std::unique_ptr<Job> job = makeAddFilesJob(*doc, paths);
        const OperationOutcome added = runJobInline(*doc, *job, ui.control);
        ui.control.setListener({});
        ASSERT_TRUE(changed);
        EXPECT_EQ(added.succeeded, sizes.size());
        const std::uint64_t stored = 300000 + 100000 + 400000 + 1500000 + 0 + 70000;
        EXPECT_EQ(doc->store().dataWorkEnd() - base, stored);
        saveAndReopen();
        archives.push_back(readBytes(archivePath));

        selectAll();
        queuePassword("pw");
        EXPECT_EQ(testSelected(*doc, &ui.control).succeeded, sizes.size());
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        extractAll("pw", false, false);
        EXPECT_TRUE(readText(dir / "out" / "C0.BIN") == content(300000, 9));
        EXPECT_TRUE(readText(dir / "out" / "C1.BIN") == content(100000, 9));
        EXPECT_TRUE(readText(dir / "out" / "C2.BIN") == content(400000, 9));
        EXPECT_TRUE(readText(dir / "out" / "C3.BIN") == content(1500000, 9));
        EXPECT_EQ(readText(dir / "out" / "C4.BIN"), "");
        EXPECT_TRUE(readText(dir / "out" / "C5.BIN") == content(70000, 9));
    }
    EXPECT_TRUE(archives[1] == archives[0]);
}

// A cancel in the middle of a parallel add keeps the members recorded before
// it, in list order, and nothing after; the data file ends with them.
TEST_F(ParallelTest, CancelledParallelAddKeepsAPrefixOfTheList) {
    writeTree();
    openArchive();
    ui.control.setThreads(kThreads);
    const std::uint64_t base = doc->store().dataWorkEnd();  // the working file's own header
    cancelAfter(1500000);
    const OperationOutcome added = addFolder("pw", true, true);
    ui.control.setListener({});
    ui.control.reset();
    ASSERT_TRUE(added.cancelled);
    EXPECT_EQ(added.failed, 0u);
    ASSERT_LT(added.succeeded, kSizes.size());
    // The recorded members are the first ones of the walk, and their data
    // fill the working file exactly.
    std::uint64_t bytes = 0;
    for (const MemberOutcome& m : added.members) {
        bytes += kSizes[indexOf(m.key)];
    }
    EXPECT_EQ(doc->store().dataWorkEnd() - base, bytes);
    EXPECT_EQ(added.results, "Cancelled by the user.\r\n");
    saveAndReopen();
    EXPECT_EQ(doc->members().size(), added.succeeded);
    selectAll();
    queuePassword("pw");
    const OperationOutcome tested = testSelected(*doc, &ui.control);
    EXPECT_EQ(tested.succeeded, added.succeeded);
    EXPECT_EQ(tested.failed, 0u);

    // The same walk one at a time, cancelled at the same member, records the
    // same keys.
    ASSERT_TRUE(doc->close());
    openArchive("one.kxa");
    ui.control.setThreads(1);
    const OperationOutcome whole = addFolder("pw", true, true);
    std::vector<std::string> prefix = keysOf(whole);
    prefix.resize(added.succeeded);
    EXPECT_EQ(keysOf(added), prefix);
}

// A cancel in parallel extract and test: no partial or temporary file stays,
// every file present is whole, the cancelled members are reported.
TEST_F(ParallelTest, CancelledParallelExtractAndTest) {
    writeTree();
    addTree("cancel.kxa", kThreads);
    ui.control.setThreads(kThreads);
    cancelAfter(1400000);
    const OperationOutcome extracted = extractAll("pw", false, false);
    ASSERT_TRUE(extracted.cancelled);
    EXPECT_EQ(extracted.members.size(), kSizes.size());
    std::size_t done = 0;
    for (const MemberOutcome& m : extracted.members) {
        const fs::path file = dir / "out" / nameOf(m.key);
        const std::size_t index = indexOf(m.key);
        if (m.result == MemberResult::Done) {
            ++done;
            EXPECT_TRUE(readText(file) == content(kSizes[index], static_cast<unsigned>(index))) << m.key;
        } else {
            EXPECT_EQ(m.result, MemberResult::Cancelled) << m.key;
            EXPECT_FALSE(fs::exists(file)) << m.key;
        }
    }
    EXPECT_LT(done, kSizes.size());
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        EXPECT_NE(entry.path().filename().string().rfind(".tess-", 0), 0u) << entry.path();
    EXPECT_EQ(extracted.results.substr(extracted.results.size() - 24), "Cancelled by the user.\r\n");

    ui.control.reset();
    cancelAfter(1400000);
    selectAll();
    queuePassword("pw");
    const OperationOutcome tested = testSelected(*doc, &ui.control);
    ASSERT_TRUE(tested.cancelled);
    // Passed lines for a prefix of the list, then the cancelled rest.
    const std::vector<std::string> rows = rowKeys();
    ASSERT_EQ(tested.members.size(), rows.size());
    bool cancelledSeen = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(tested.members[i].key, rows[i]);
        if (tested.members[i].result == MemberResult::Cancelled) cancelledSeen = true;
        if (cancelledSeen) {
            EXPECT_EQ(tested.members[i].result, MemberResult::Cancelled) << rows[i];
        }
    }
    EXPECT_TRUE(cancelledSeen);
}

}  // namespace
}  // namespace tess::test
