// The lock writers hold on an archive: two lockers exclude each other, by
// any path to the archive; the lock file lets in exactly the archive's
// writers, goes when the lock is let go, and a waiter starts again on the next
// one; a user who may only read the archive cannot keep its writers out.
#include "platform/archive_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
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

// What acquire() came to, in a word a failing check prints.
std::string lockState(const Result<void>& r) {
    if (r) return "locked";
    return r.error().code == ErrorCode::Busy ? "busy" : "failed";
}

struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

char readChar(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : '?';
}

TEST(ArchiveLockTest, SecondLockerIsBusyUntilTheFirstReleasesAndTheArchiveIsUntouched) {
    TempDir tmp;
    const fs::path path = tmp / "a.kxa";
    writeBytes(path, {1, 2, 3});
    ::chmod(path.c_str(), 0644);
    ArchiveLock first;
    ArchiveLock second;
    EXPECT_EQ(lockState(first.acquire(path, LockWait::NoWait)), "locked");
    EXPECT_TRUE(first.stillAt(path));
    EXPECT_EQ(ArchiveLock::lockFileOf(path), tmp / ".a.kxa.lock");
    EXPECT_TRUE(fs::exists(tmp / ".a.kxa.lock"));
    bool waited = false;
    EXPECT_EQ(lockState(second.acquire(path, LockWait::NoWait, [&] { waited = true; })), "busy");
    EXPECT_FALSE(waited);
    EXPECT_FALSE(second.held());
    // Another path to the same archive is the same lock.
    fs::create_symlink(path, tmp / "link.kxa");
    EXPECT_EQ(lockState(second.acquire(tmp / "link.kxa", LockWait::NoWait)), "busy");
    first.release();
    EXPECT_FALSE(fs::exists(tmp / ".a.kxa.lock"));
    EXPECT_EQ(lockState(second.acquire(path, LockWait::NoWait)), "locked");
    second.release();
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(statOf(path).st_mode & 07777, 0644u);
    // A missing archive is not made by locking it.
    EXPECT_EQ(lockState(first.acquire(tmp / "new.kxa", LockWait::NoWait)), "locked");
    EXPECT_FALSE(fs::exists(tmp / "new.kxa"));
}

// Write permission and nothing else, for those the archive's mode lets write
// it: nobody can read it, and nobody who may not write the archive may open it.
TEST(ArchiveLockTest, TheLockFileLetsInExactlyTheArchivesWriters) {
    TempDir tmp;
    const mode_t oldMask = ::umask(022);
    struct Case {
        mode_t archive;
        mode_t lock;
    };
    for (const Case c : {Case{0644, 0200}, Case{0664, 0220}, Case{0666, 0222}, Case{0600, 0200}}) {
        const fs::path path = tmp / "a.kxa";
        writeBytes(path, {1});
        ::chmod(path.c_str(), c.archive);
        ArchiveLock lock;
        ASSERT_EQ(lockState(lock.acquire(path, LockWait::NoWait)), "locked");
        EXPECT_EQ(statOf(tmp / ".a.kxa.lock").st_mode & 07777, c.lock) << std::oct << c.archive;
        EXPECT_EQ(statOf(tmp / ".a.kxa.lock").st_size, 0);
    }
    // An archive still to be made: what the umask leaves, as the archive will get.
    ArchiveLock lock;
    ASSERT_EQ(lockState(lock.acquire(tmp / "new.kxa", LockWait::NoWait)), "locked");
    EXPECT_EQ(statOf(tmp / ".new.kxa.lock").st_mode & 07777, 0200u);
    ::umask(oldMask);
}

// A child process waits for the lock; the parent lets go, which removes the
// lock file. The child must end up holding the lock file the name leads to
// now, never the removed one, and hold it alone.
TEST(ArchiveLockTest, AWaiterStartsAgainOnTheLockFileInPlace) {
    TempDir tmp;
    const fs::path path = tmp / "a.kxa";
    writeBytes(path, {1});
    int go[2];
    int report[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        ::close(report[0]);
        if (readChar(go[0]) != 'G') ::_exit(1);
        int waits = 0;
        ArchiveLock lock;
        const auto r = lock.acquire(path, LockWait::Wait, [&] {
            ++waits;
            (void)!::write(report[1], "W", 1);
        });
        struct stat st {};
        const bool inPlace = ::lstat(ArchiveLock::lockFileOf(path).c_str(), &st) == 0;
        const ino_t held = st.st_ino;
        const bool ok = r.ok() && waits == 1 && inPlace;
        (void)!::write(report[1], ok ? "L" : "F", 1);
        (void)!::write(report[1], &held, sizeof held);
        if (readChar(go[0]) != 'Q') ::_exit(1);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(report[1]);
    ArchiveLock parent;
    ASSERT_EQ(lockState(parent.acquire(path, LockWait::NoWait)), "locked");
    ASSERT_EQ(::write(go[1], "G", 1), 1);
    EXPECT_EQ(readChar(report[0]), 'W');
    parent.release();
    EXPECT_EQ(readChar(report[0]), 'L');
    ino_t childInode = 0;
    ASSERT_EQ(::read(report[0], &childInode, sizeof childInode), static_cast<ssize_t>(sizeof childInode));
    EXPECT_EQ(childInode, statOf(tmp / ".a.kxa.lock").st_ino);
    ArchiveLock probe;
    EXPECT_EQ(lockState(probe.acquire(path, LockWait::NoWait)), "busy");
    ASSERT_EQ(::write(go[1], "Q", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(go[1]);
    ::close(report[0]);
}

// Another user who may read the archive but not write it: a child process
// that gives up root for "nobody". Its flock on the archive, which used to
// keep the owner's writers waiting, blocks nothing; it can neither make the
// lock file nor open the one a writer holds.
TEST(ArchiveLockTest, AUserWhoMayOnlyReadTheArchiveCannotKeepItsWritersOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir tmp;
    ::chmod(tmp.path().c_str(), 0755);
    const fs::path path = tmp / "a.kxa";
    writeBytes(path, {1, 2, 3});
    ::chmod(path.c_str(), 0644);
    const fs::path lockFile = ArchiveLock::lockFileOf(path);
    int go[2];
    int report[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        ::close(report[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
        const int archive = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const bool heldArchive = archive >= 0 && ::flock(archive, LOCK_EX | LOCK_NB) == 0;
        const bool made = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666) >= 0;
        (void)!::write(report[1], heldArchive && !made ? "A" : "a", 1);
        if (readChar(go[0]) != 'H') ::_exit(1);
        const bool opened =
            ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC) >= 0 || ::open(lockFile.c_str(), O_WRONLY | O_CLOEXEC) >= 0;
        (void)!::write(report[1], opened ? "o" : "O", 1);
        if (readChar(go[0]) != 'Q') ::_exit(1);
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(report[1]);
    ASSERT_EQ(readChar(report[0]), 'A') << "the other user should hold a flock on the archive, and no lock file";
    ArchiveLock writer;
    EXPECT_EQ(lockState(writer.acquire(path, LockWait::NoWait)), "locked");
    ASSERT_EQ(::write(go[1], "H", 1), 1);
    EXPECT_EQ(readChar(report[0]), 'O') << "the other user opened the lock file";
    ASSERT_EQ(::write(go[1], "Q", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(go[1]);
    ::close(report[0]);
}

// In a folder where anyone may make files but only remove their own (the
// sticky bit, as /tmp), a lock file someone else made in advance is refused
// rather than waited on; elsewhere whoever could make it could replace the
// archive too, and it is used (and, not being one of ours, left in place).
TEST(ArchiveLockTest, ALockFileOfAnotherUserCountsOnlyOutsideStickyFolders) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    TempDir tmp;
    for (const bool sticky : {true, false}) {
        SCOPED_TRACE(sticky ? "sticky" : "plain");
        const fs::path folder = tmp / (sticky ? "shared" : "plain");
        fs::create_directory(folder);
        ::chmod(folder.c_str(), sticky ? 01777 : 0755);
        const fs::path path = folder / "a.kxa";
        writeBytes(path, {1});
        writeBytes(ArchiveLock::lockFileOf(path), {});
        ::chmod(ArchiveLock::lockFileOf(path).c_str(), 0666);
        ASSERT_EQ(::chown(ArchiveLock::lockFileOf(path).c_str(), 65534, 65534), 0);
        ArchiveLock lock;
        const Result<void> r = lock.acquire(path, LockWait::NoWait);
        EXPECT_EQ(lockState(r), sticky ? "failed" : "locked");
        if (sticky) {
            EXPECT_EQ(r.error().error, EPERM);
        }
        lock.release();
        EXPECT_TRUE(fs::exists(ArchiveLock::lockFileOf(path)));
    }
}

}  // namespace
}  // namespace tess
