// Leftovers of interrupted runs are removed only when nobody holds their lock,
// only when they belong to this user, and never through a symbolic link.
#include "platform/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_ops.h"
#include "platform/output_place.h"
#include "platform/workdir.h"
#include "support/archive_builder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeBytes;

// Holds a flock on `path` (a file or a directory) as a live run would.
UniqueFd holdLock(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    return fd;
}

void giveAway(const fs::path& path) { ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0); }

TEST(LeftoversTest, RunDirectoriesAreRemovedOnlyWhenStaleOursAndReal) {
    TempDir tmp;
    const bool root = ::geteuid() == 0;
    fs::create_directory(tmp / "tessarine-run-stale");
    writeBytes(tmp / "tessarine-run-stale" / "xxTEMPVOL.IG", {1, 2, 3});
    fs::create_directory(tmp / "tessarine-run-stale" / "sub");
    fs::create_directory(tmp / "tessarine-run-live");
    const UniqueFd live = holdLock(tmp / "tessarine-run-live");
    // A link to a folder with content that must survive.
    fs::create_directory(tmp / "victim");
    writeBytes(tmp / "victim" / "keep.txt", {7});
    fs::create_directory_symlink(tmp / "victim", tmp / "tessarine-run-link");
    // A stale run folder that holds a link out: the link goes, not its target.
    fs::create_directory(tmp / "tessarine-run-linking");
    fs::create_directory_symlink(tmp / "victim", tmp / "tessarine-run-linking" / "out");
    fs::create_directory(tmp / "other-name");
    if (root) {
        fs::create_directory(tmp / "tessarine-run-theirs");
        giveAway(tmp / "tessarine-run-theirs");
    }

    EXPECT_EQ(sweepStaleRunDirectories(tmp.path(), kRunDirectoryPrefix), 2u);
    EXPECT_FALSE(fs::exists(tmp / "tessarine-run-stale"));
    EXPECT_FALSE(fs::exists(tmp / "tessarine-run-linking"));
    EXPECT_TRUE(fs::exists(tmp / "tessarine-run-live"));
    EXPECT_TRUE(fs::is_symlink(tmp / "tessarine-run-link"));
    EXPECT_TRUE(fs::exists(tmp / "victim" / "keep.txt"));
    EXPECT_TRUE(fs::exists(tmp / "other-name"));
    if (root) {
        EXPECT_TRUE(fs::exists(tmp / "tessarine-run-theirs"));
    }
}

TEST(LeftoversTest, AWorkDirectoryIsLockedForItsLifeAndSweepsStaleOnes) {
    TempDir tmp;
    fs::create_directory(tmp / "tessarine-run-old");
    ScopedWorkDirectory first(tmp.path());
    EXPECT_FALSE(fs::exists(tmp / "tessarine-run-old"));
    ScopedWorkDirectory second(tmp.path());  // sweeps too, but first is alive
    EXPECT_TRUE(fs::exists(first.path()));
    EXPECT_EQ(sweepStaleRunDirectories(tmp.path(), kRunDirectoryPrefix), 0u);
    EXPECT_NE(first.path(), second.path());
}

TEST(LeftoversTest, SavingFilesBesideTheArchive) {
    TempDir tmp;
    const bool root = ::geteuid() == 0;
    const fs::path archive = tmp / "a.kxa";
    writeBytes(archive, {1});
    writeBytes(tmp / "a.kxa.saving-stale", {1});
    UniqueFile live = createUniqueFile(tmp.path(), "a.kxa.saving-", "");  // locked while open
    ASSERT_NE(live.file, nullptr);
    writeBytes(tmp / "b.kxa.saving-other", {1});  // another archive's
    writeBytes(tmp / "target", {5});
    fs::create_symlink(tmp / "target", tmp / "a.kxa.saving-link");
    if (root) {
        writeBytes(tmp / "a.kxa.saving-theirs", {1});
        giveAway(tmp / "a.kxa.saving-theirs");
    }

    EXPECT_EQ(sweepStaleSavingFiles(archive), 1u);
    EXPECT_FALSE(fs::exists(tmp / "a.kxa.saving-stale"));
    EXPECT_TRUE(fs::exists(live.path));
    EXPECT_TRUE(fs::exists(tmp / "b.kxa.saving-other"));
    EXPECT_TRUE(fs::is_symlink(tmp / "a.kxa.saving-link"));
    EXPECT_TRUE(fs::exists(tmp / "target"));
    EXPECT_TRUE(fs::exists(archive));
    if (root) {
        EXPECT_TRUE(fs::exists(tmp / "a.kxa.saving-theirs"));
    }
    std::fclose(live.file);
    EXPECT_EQ(sweepStaleSavingFiles(archive), 1u);  // closed: now it is a leftover
    EXPECT_FALSE(fs::exists(live.path));
}

TEST(LeftoversTest, ExtractionPartials) {
    TempDir tmp;
    const UniqueFd folder = openFolder(tmp.path().string());
    writeBytes(tmp / ".tess-1-0-0", {1});
    std::optional<TempFile> live = createTempBeside(folder.get());
    ASSERT_TRUE(live.has_value());
    writeBytes(tmp / "report.txt", {1});
    fs::create_directory(tmp / ".tess-dir");

    EXPECT_EQ(sweepStalePartials(folder.get()), 1u);
    EXPECT_FALSE(fs::exists(tmp / ".tess-1-0-0"));
    EXPECT_TRUE(fs::exists(tmp / live->name));
    EXPECT_TRUE(fs::exists(tmp / "report.txt"));
    EXPECT_TRUE(fs::exists(tmp / ".tess-dir"));
    std::fclose(live->file);
    EXPECT_EQ(sweepStalePartials(folder.get()), 1u);
}

}  // namespace
}  // namespace tess
