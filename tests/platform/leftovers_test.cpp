// What ended runs leave is removed by their records alone: exactly the files a
// run made and noted, wherever they are, and its folder; never a file or
// folder that merely has a name like ours, one that has since been replaced,
// one of another user, or anything of a run still going.
#include "platform/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/file_ops.h"
#include "platform/output_place.h"
#include "platform/workdir.h"
#include "support/archive_builder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeBytes;

std::size_t runFolders(const fs::path& parent) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(parent))
        if (entry.path().filename().string().rfind(kRunDirectoryPrefix, 0) == 0) ++count;
    return count;
}

// Runs `work` in a child process with a run folder in `parent`; the child
// ends with _exit while the run lives, as a killed run would: nothing is
// cleaned up, and its locks go with it.
template <typename Work>
void runAndDie(const fs::path& parent, Work work) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto run = ScopedWorkDirectory::create(parent).value();
        work(*run);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class LeftoversTest : public ::testing::Test {
protected:
    LeftoversTest() {
        for (const char* sub : {"tmp", "dest", "dest/sub", "other"}) fs::create_directories(dir / sub);
        ::chmod((dir / "tmp").c_str(), 0700);
    }
    [[nodiscard]] fs::path tmp() const { return dir / "tmp"; }
    TempDir dir;
};

TEST_F(LeftoversTest, AnEndedRunsRecordedFilesGoWhereverTheyAreAndNothingElse) {
    // The user's own files with names like ours.
    fs::create_directory(tmp() / "tessarine-run-myproject");
    writeBytes(tmp() / "tessarine-run-myproject" / "plan.txt", {1});
    writeBytes(dir / "dest" / ".tess-notes", {2});
    writeBytes(dir / "t.kxa.saving-notes.txt", {3});
    writeBytes(dir / ".t.kxa.copying-draft", {4});

    runAndDie(tmp(), [&](const ScopedWorkDirectory& work) {
        writeBytes(work.path() / "xxTEMPVOL.IG", {5});
        // A save's file, a copy's and an extraction's partial two folders down.
        (void)createUniqueFile(dir.path(), "t.kxa.saving-", "");
        (void)createUniqueFile(dir.path(), ".t.kxa.copying-", "", 0600);
        const UniqueFd sub = openFolder((dir / "dest" / "sub").string());
        (void)createTempBeside(sub.get(), (dir / "dest" / "sub").string());
        // Replaced since by a file of the same name: not the run's any more.
        UniqueFile replaced = createUniqueFile(dir.path(), "r.kxa.saving-", "").value();
        fs::remove(replaced.path);
        writeBytes(replaced.path, {6});
        std::ofstream(dir / "replaced-name") << replaced.path.string();
        // Handed to the user: out of the record.
        UniqueFile kept = createUniqueFile(dir.path(), "t.rebuilt-", ".kxa").value();
        recordGone(kept.record);
    });
    ASSERT_EQ(runFolders(tmp()), 2u);  // the ended run's and the user's look-alike

    EXPECT_EQ(sweepEndedRuns(tmp(), kRunDirectoryPrefix), 1u);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (!entry.is_directory()) left.push_back(fs::relative(entry.path(), dir.path()).string());
    std::sort(left.begin(), left.end());
    std::ifstream replacedName(dir / "replaced-name");
    std::string replaced;
    std::getline(replacedName, replaced);
    std::vector<std::string> expected = {".t.kxa.copying-draft",
                                         "dest/.tess-notes",
                                         "replaced-name",
                                         "t.kxa.saving-notes.txt",
                                         "tmp/tessarine-run-myproject/plan.txt",
                                         fs::relative(replaced, dir.path()).string()};
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("t.rebuilt-", 0) == 0)
            expected.push_back(entry.path().filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(expected.size(), 7u);  // the kept rebuilt archive is there
    EXPECT_EQ(runFolders(tmp()), 1u);
}

TEST_F(LeftoversTest, NothingOfARunStillGoingIsTouched) {
    const auto live = ScopedWorkDirectory::create(tmp()).value();
    const Result<UniqueFile> saving = createUniqueFile(dir.path(), "t.kxa.saving-", "");
    ASSERT_TRUE(saving.ok());
    std::fclose(saving->file);
    writeBytes(live->path() / "xxTEMPVOL.IG", {1});
    EXPECT_EQ(sweepEndedRuns(tmp(), kRunDirectoryPrefix), 0u);
    {
        const auto second = ScopedWorkDirectory::create(tmp()).value();  // sweeps as it starts
        EXPECT_NE(second->path(), live->path());
    }
    EXPECT_TRUE(fs::exists(saving->path));
    EXPECT_TRUE(fs::exists(live->path() / "xxTEMPVOL.IG"));
    EXPECT_TRUE(fs::exists(live->path() / kRunRecordName));
    recordGone(saving->record);
}

TEST_F(LeftoversTest, AFinishedRunLeavesNothingAndAKeptFileStays) {
    fs::path kept;
    {
        const auto work = ScopedWorkDirectory::create(tmp()).value();
        writeBytes(work->path() / "xxTEMPHDR.IG", {1});
        fs::create_directory(work->path() / "view");
        writeBytes(work->path() / "view" / "A.TXT", {2});
        UniqueFile file = createUniqueFile(dir.path(), "t.rebuilt-", ".kxa").value();
        std::fclose(file.file);
        recordGone(file.record);
        kept = file.path;
    }
    EXPECT_EQ(runFolders(tmp()), 0u);
    EXPECT_TRUE(fs::exists(kept));
}

// A record only counts in the folder it names: one copied into another
// folder, or a folder whose record is missing (a run that ended while it was
// being made) or cut short, is left alone.
TEST_F(LeftoversTest, OnlyAFolderItsOwnRecordNamesIsARunFolder) {
    runAndDie(tmp(), [&](const ScopedWorkDirectory& work) {
        fs::create_directory(tmp() / "tessarine-run-copied");
        fs::copy_file(work.path() / kRunRecordName, tmp() / "tessarine-run-copied" / kRunRecordName);
        fs::create_directory(tmp() / "tessarine-run-unrecorded");
        UniqueFile file = createUniqueFile(dir.path(), "x.saving-", "").value();
        std::fclose(file.file);
    });
    // The line of the file, cut short: as a run killed while writing it.
    fs::path ended;
    for (const auto& entry : fs::directory_iterator(tmp()))
        if (fs::exists(entry.path() / kRunRecordName) && entry.path().filename() != "tessarine-run-copied")
            ended = entry.path();
    ASSERT_FALSE(ended.empty());
    fs::resize_file(ended / kRunRecordName, fs::file_size(ended / kRunRecordName) - 1);

    EXPECT_EQ(sweepEndedRuns(tmp(), kRunDirectoryPrefix), 1u);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(tmp() / "tessarine-run-copied" / kRunRecordName));
    EXPECT_TRUE(fs::exists(tmp() / "tessarine-run-unrecorded"));
    std::size_t saving = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("x.saving-", 0) == 0) ++saving;
    EXPECT_EQ(saving, 1u);
}

// A recorded file is removed only in the very folder it was made in: a
// folder renamed away and replaced by a link keeps what the link leads to.
TEST_F(LeftoversTest, RecordedFilesAreNeverReachedThroughALink) {
    fs::create_directory(dir / "made");
    runAndDie(tmp(), [&](const ScopedWorkDirectory&) {
        UniqueFile file = createUniqueFile(dir / "made", "a.kxa.saving-", "").value();
        std::fclose(file.file);
        std::ofstream(dir / "name") << file.path.filename().string();
    });
    std::ifstream in(dir / "name");
    std::string name;
    std::getline(in, name);
    fs::rename(dir / "made", dir / "moved");
    fs::create_directory(dir / "elsewhere");
    fs::create_hard_link(dir / "moved" / name, dir / "elsewhere" / name);
    fs::create_directory_symlink(dir / "elsewhere", dir / "made");
    EXPECT_EQ(sweepEndedRuns(tmp(), kRunDirectoryPrefix), 1u);
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / name));
    EXPECT_TRUE(fs::exists(dir / "moved" / name));
}

// A long run that makes and removes many files keeps its record short, and
// the record still lists what is live.
TEST_F(LeftoversTest, ARecordStaysShortThroughManyFilesAndKeepsTheLiveOnes) {
    fs::create_directory(dir / "many");
    std::uintmax_t recordSize = 0;
    runAndDie(tmp(), [&](const ScopedWorkDirectory& work) {
        UniqueFile live = createUniqueFile(dir / "many", "live-", "").value();
        std::fclose(live.file);
        for (int i = 0; i < 3000; ++i) {
            UniqueFile file = createUniqueFile(dir / "many", "gone-", "").value();
            std::fclose(file.file);
            fs::remove(file.path);
            recordGone(file.record);
        }
        std::ofstream(dir / "size") << fs::file_size(work.path() / kRunRecordName);
    });
    std::ifstream(dir / "size") >> recordSize;
    EXPECT_LT(recordSize, 200u * 1024);  // two lines a file would be about 500 KiB
    ASSERT_EQ(std::distance(fs::directory_iterator(dir / "many"), fs::directory_iterator()), 1);
    EXPECT_EQ(sweepEndedRuns(tmp(), kRunDirectoryPrefix), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "many"), fs::directory_iterator()), 0);
}

TEST_F(LeftoversTest, AnotherUsersRunFolderAndFilesStay) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    runAndDie(tmp(), [&](const ScopedWorkDirectory& work) {
        UniqueFile file = createUniqueFile(dir.path(), "a.kxa.saving-", "").value();
        std::fclose(file.file);
        if (::chown(work.path().c_str(), 65534, 65534) != 0) ::_exit(1);
    });
    EXPECT_EQ(sweepEndedRuns(tmp(), kRunDirectoryPrefix), 0u);
    EXPECT_EQ(runFolders(tmp()), 1u);
}

TEST_F(LeftoversTest, AnOpenLockKeepsARecordedFile) {
    fs::path file;
    runAndDie(tmp(), [&](const ScopedWorkDirectory&) {
        UniqueFile made = createUniqueFile(dir.path(), "a.kxa.lock-", "").value();
        std::fclose(made.file);
    });
    for (const auto& entry : fs::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind("a.kxa.lock-", 0) == 0) file = entry.path();
    ASSERT_FALSE(file.empty());
    // Somebody else holds its lock (as a writer holds an archive's lock file).
    const UniqueFd held(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(sweepEndedRuns(tmp(), kRunDirectoryPrefix), 1u);
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace tess
