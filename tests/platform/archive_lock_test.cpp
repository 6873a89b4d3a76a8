// The lock writers hold on an archive: two lockers exclude each other, a
// waiting one follows the lock to the rebuilt file renamed over the path, and
// opening for the lock never truncates.
#include "platform/archive_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/archive_builder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

ino_t inodeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_ino;
}

TEST(ArchiveLockTest, SecondLockerIsBusyUntilTheFirstReleases) {
    TempDir tmp;
    const fs::path path = tmp / "a.kxa";
    writeBytes(path, {1, 2, 3});
    ArchiveLock first;
    ArchiveLock second;
    EXPECT_EQ(first.acquire(path, LockWait::NoWait, false).outcome, ArchiveLock::Outcome::Locked);
    EXPECT_TRUE(first.stillAt(path));
    bool waited = false;
    EXPECT_EQ(second.acquire(path, LockWait::NoWait, false, [&] { waited = true; }).outcome,
              ArchiveLock::Outcome::Busy);
    EXPECT_FALSE(waited);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_EQ(second.acquire(path, LockWait::NoWait, false).outcome, ArchiveLock::Outcome::Locked);
}

TEST(ArchiveLockTest, OpeningNeverTruncatesAndCreatesOnlyWhatIsMissing) {
    TempDir tmp;
    const fs::path existing = tmp / "old.kxa";
    writeBytes(existing, {9, 8, 7});
    ArchiveLock lock;
    ArchiveLock::Result r = lock.acquire(existing, LockWait::NoWait, true);
    EXPECT_EQ(r.outcome, ArchiveLock::Outcome::Locked);
    EXPECT_FALSE(r.created);
    EXPECT_EQ(readBytes(existing), (std::vector<std::uint8_t>{9, 8, 7}));

    const fs::path missing = tmp / "new.kxa";
    r = lock.acquire(missing, LockWait::NoWait, false);
    EXPECT_EQ(r.outcome, ArchiveLock::Outcome::Failed);
    EXPECT_EQ(r.error, ENOENT);
    r = lock.acquire(missing, LockWait::NoWait, true);
    EXPECT_EQ(r.outcome, ArchiveLock::Outcome::Locked);
    EXPECT_TRUE(r.created);
    EXPECT_EQ(fs::file_size(missing), 0u);
}

// A child process waits for the lock; the parent saves (renames a rebuilt
// file over the path, handing its lock over) and only then lets go. The child
// must end up holding the rebuilt file, never the replaced one, and never
// while the parent still holds it.
TEST(ArchiveLockTest, WaiterFollowsTheLockToTheRebuiltFile) {
    TempDir tmp;
    const fs::path path = tmp / "a.kxa";
    writeBytes(path, {1});
    ArchiveLock parent;
    ASSERT_EQ(parent.acquire(path, LockWait::Wait, false).outcome, ArchiveLock::Outcome::Locked);

    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The inherited descriptor shares the parent's lock; only the parent's counts.
        parent.release();
        ::close(toParent[0]);
        int waits = 0;
        ArchiveLock lock;
        const auto r = lock.acquire(path, LockWait::Wait, false, [&] {
            ++waits;
            (void)!::write(toParent[1], "W", 1);
        });
        struct stat st {};
        ::fstat(lock.fd(), &st);
        const ino_t held = st.st_ino;
        const bool ok = r.outcome == ArchiveLock::Outcome::Locked && waits == 1;
        (void)!::write(toParent[1], ok ? "L" : "F", 1);
        (void)!::write(toParent[1], &held, sizeof held);
        ::_exit(0);
    }
    ::close(toParent[1]);
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'W');

    const fs::path rebuilt = tmp / "rebuilt";
    writeBytes(rebuilt, {2, 2});
    const int fd = ::open(rebuilt.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(parent.prepareHandOver(fd), 0);
    ::close(fd);  // the lock rests on the hand-over's own descriptor
    ASSERT_EQ(::rename(rebuilt.c_str(), path.c_str()), 0);
    parent.completeHandOver();
    const ino_t newInode = inodeOf(path);
    // Still ours: the child woke on the replaced file and now waits on the new one.
    ArchiveLock probe;
    EXPECT_EQ(probe.acquire(path, LockWait::NoWait, false).outcome, ArchiveLock::Outcome::Busy);
    ::fcntl(toParent[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(::read(toParent[0], &c, 1), -1);  // nothing reported yet
    ::fcntl(toParent[0], F_SETFL, 0);

    parent.release();
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'L');
    ino_t childInode = 0;
    ASSERT_EQ(::read(toParent[0], &childInode, sizeof childInode), static_cast<ssize_t>(sizeof childInode));
    EXPECT_EQ(childInode, newInode);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
}

TEST(ArchiveLockTest, CancelledHandOverKeepsTheOldLockOnly) {
    TempDir tmp;
    const fs::path path = tmp / "a.kxa";
    writeBytes(path, {1});
    writeBytes(tmp / "rebuilt", {2});
    ArchiveLock lock;
    ASSERT_EQ(lock.acquire(path, LockWait::NoWait, false).outcome, ArchiveLock::Outcome::Locked);
    const int fd = ::open((tmp / "rebuilt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(lock.prepareHandOver(fd), 0);
    ::close(fd);
    lock.cancelHandOver();
    ArchiveLock other;
    EXPECT_EQ(other.acquire(tmp / "rebuilt", LockWait::NoWait, false).outcome, ArchiveLock::Outcome::Locked);
    other.release();
    EXPECT_EQ(other.acquire(path, LockWait::NoWait, false).outcome, ArchiveLock::Outcome::Busy);
}

}  // namespace
}  // namespace tess
