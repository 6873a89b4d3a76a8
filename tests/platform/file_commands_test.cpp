/*
 * Tests the file commands for archives: copy and move into a folder, rename in place, and delete.
 * Copies go through a hidden temporary beside the destination, so a cancelled or failed copy
 * leaves the old destination and no temporary behind. A progress callback sees each step and can
 * stop the copy. setFileFaultHookForTesting injects an error number at a chosen FileStep, and
 * FaultGuard clears it when a test leaves. One test forks a child that dies mid-copy, so that
 * ScopedWorkDirectory::create on the next run can be seen removing the temporary the dead run
 * recorded.
 */
#include "platform/file_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.h"
#include "platform/leftovers.h"
#include "platform/workdir.h"
#include "support/archive_builder.h"
#include "support/result_text.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::resultText;
using test::TempDir;
using test::writeBytes;

std::vector<std::uint8_t> someBytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    // Byte i is i*7+3 modulo 256, so 3, 10, 17, 24 and so on; the pattern repeats only every 256
    // bytes, so most shifted or lost chunks fail the comparison.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

// Nothing but the named files: no temporary copy left behind.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Sorted, so results compare as vectors whatever order the folder yields.
    std::sort(names.begin(), names.end());
    return names;
}

struct FaultGuard {
    // Clearing in the destructor means an ASSERT that leaves a test early still leaves no fault
    // active for later tests.
    ~FaultGuard() { setFileFaultHookForTesting({}); }
};

// A copy killed halfway leaves its hidden temporary copy; the next run of the
// program removes it, as its run's record lists it, and nothing else.
TEST(FileCommandsTest, ACopyKilledHalfwayIsRemovedByTheNextRun) {
    TempDir tmp;
    fs::create_directories(tmp / "to");
    fs::create_directories(tmp / "runs");
    writeBytes(tmp / "a.kxa", someBytes(4 << 20));
    // Shaped like a temporary's name but recorded by no run, so the cleanup must keep it.
    writeBytes(tmp / "to" / ".a.kxa.copying-mine", {1});  // the user's, by name alone
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's run record exists before the copy starts, so the copy's temporary can be
        // listed in it.
        const auto run = ScopedWorkDirectory::create(tmp / "runs").value();
        (void)copyFileInto(tmp / "a.kxa", tmp / "to", [](std::uint64_t done, std::uint64_t) {
            // _exit skips destructors, so the record and the half copy stay as if the process had
            // been killed; status 0 tells the parent the 1 MiB point of the 4 MiB was reached.
            if (done >= (1u << 20)) ::_exit(0);  // killed with the copy under way
            return true;
        });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Two names: the user's file and the half-written temporary.
    ASSERT_EQ(namesIn(tmp / "to").size(), 2u);  // the half copy is there

    // Making the next run's work directory is what cleans up; next stays alive so its own folder
    // remains to be counted.
    const auto next = ScopedWorkDirectory::create(tmp / "runs").value();
    EXPECT_EQ(namesIn(tmp / "to"), std::vector<std::string>{".a.kxa.copying-mine"});
    EXPECT_EQ(namesIn(tmp / "runs").size(), 1u);  // the next run's own folder
}

TEST(FileCommandsTest, CopyKeepsTheOriginalAndItsPermissions) {
    TempDir tmp;
    fs::create_directory(tmp / "to");
    const auto bytes = someBytes(3 << 20);
    writeBytes(tmp / "a.kxa", bytes);
    ::chmod((tmp / "a.kxa").c_str(), 0640);
    std::uint64_t last = 0;
    // Every report must carry the full size as total, and done must grow strictly.
    const FileCommandResult r = copyFileInto(tmp / "a.kxa", tmp / "to", [&](std::uint64_t done, std::uint64_t total) {
        EXPECT_EQ(total, bytes.size());
        EXPECT_GT(done, last);
        last = done;
        return true;
    });
    ASSERT_TRUE(r.ok()) << resultText(r);
    EXPECT_EQ(*r, tmp / "to" / "a.kxa");
    EXPECT_EQ(readBytes(*r), bytes);
    EXPECT_EQ(readBytes(tmp / "a.kxa"), bytes);
    // The last report equals the size, so the final chunk is reported too.
    EXPECT_EQ(last, bytes.size());
    struct stat st {};
    ASSERT_EQ(::stat(r->c_str(), &st), 0);
    // The source's 0640 carries over rather than bits from the umask.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(namesIn(tmp / "to"), std::vector<std::string>{"a.kxa"});
}

TEST(FileCommandsTest, CancelledOrFailedCopyLeavesTheOldDestinationAlone) {
    TempDir tmp;
    fs::create_directory(tmp / "to");
    writeBytes(tmp / "a.kxa", someBytes(3 << 20));
    writeBytes(tmp / "to" / "a.kxa", {9, 9, 9});
    const FileCommandResult cancelled =
        copyFileInto(tmp / "a.kxa", tmp / "to", [](std::uint64_t done, std::uint64_t) { return done < (1 << 20); });
    EXPECT_EQ(resultText(cancelled), "Cancelled ECANCELED");
    EXPECT_EQ(readBytes(tmp / "to" / "a.kxa"), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(namesIn(tmp / "to"), std::vector<std::string>{"a.kxa"});

    FaultGuard guard;
    // Fails only the sync step, after the data is written, so a late failure must also leave the
    // old destination and remove the temporary.
    setFileFaultHookForTesting([](FileStep step) { return step == FileStep::Sync ? ENOSPC : 0; });
    const FileCommandResult full = copyFileInto(tmp / "a.kxa", tmp / "to");
    EXPECT_EQ(resultText(full), "Io ENOSPC");
    EXPECT_EQ(readBytes(tmp / "to" / "a.kxa"), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(namesIn(tmp / "to"), std::vector<std::string>{"a.kxa"});
}

TEST(FileCommandsTest, CopyOrMoveOntoItselfIsRefused) {
    TempDir tmp;
    writeBytes(tmp / "a.kxa", {1, 2, 3});
    // The destination folder is the source's own, so the target would be the source itself; both
    // commands refuse with EINVAL and the bytes stay.
    EXPECT_EQ(resultText(copyFileInto(tmp / "a.kxa", tmp.path())), "Io EINVAL");
    EXPECT_EQ(resultText(moveFileInto(tmp / "a.kxa", tmp.path())), "Io EINVAL");
    EXPECT_EQ(readBytes(tmp / "a.kxa"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(FileCommandsTest, MoveOnOneFileSystemRenames) {
    TempDir tmp;
    fs::create_directory(tmp / "to");
    writeBytes(tmp / "a.kxa", {1, 2, 3});
    const FileCommandResult r = moveFileInto(tmp / "a.kxa", tmp / "to");
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(fs::exists(tmp / "a.kxa"));
    EXPECT_EQ(readBytes(tmp / "to" / "a.kxa"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(FileCommandsTest, MoveAcrossFileSystemsCopiesThenRemoves) {
    TempDir tmp;
    fs::create_directory(tmp / "to");
    const auto bytes = someBytes(2 << 20);
    writeBytes(tmp / "a.kxa", bytes);
    FaultGuard guard;
    // The first rename is the move itself; the file system says it cannot.
    int renames = 0;
    // renames counts only Rename steps, so just the first one gets EXDEV and forces
    // copy-then-remove; later renames in the copy go through.
    setFileFaultHookForTesting([&](FileStep step) { return step == FileStep::Rename && renames++ == 0 ? EXDEV : 0; });
    const FileCommandResult r = moveFileInto(tmp / "a.kxa", tmp / "to");
    ASSERT_TRUE(r.ok()) << resultText(r);
    EXPECT_FALSE(fs::exists(tmp / "a.kxa"));
    EXPECT_EQ(readBytes(tmp / "to" / "a.kxa"), bytes);
}

TEST(FileCommandsTest, FailedMoveAcrossFileSystemsKeepsTheOriginal) {
    TempDir tmp;
    fs::create_directory(tmp / "to");
    const auto bytes = someBytes(2 << 20);
    writeBytes(tmp / "a.kxa", bytes);
    FaultGuard guard;
    setFileFaultHookForTesting([](FileStep step) {
        // Every rename gives EXDEV and every sync EIO, so the fallback copy fails after writing
        // its data.
        if (step == FileStep::Rename) return EXDEV;
        return step == FileStep::Sync ? EIO : 0;
    });
    const FileCommandResult r = moveFileInto(tmp / "a.kxa", tmp / "to");
    EXPECT_EQ(resultText(r), "Io EIO");
    EXPECT_EQ(readBytes(tmp / "a.kxa"), bytes);
    // The empty folder shows the failed copy's temporary was removed as well.
    EXPECT_TRUE(namesIn(tmp / "to").empty());
}

TEST(FileCommandsTest, RenameRefusals) {
    TempDir tmp;
    writeBytes(tmp / "a.kxa", {1});
    writeBytes(tmp / "b.kxa", {2});
    const struct {
        std::string name;
        RenameRefusal expected;
    } cases[] = {
        {"", RenameRefusal::Empty},     {"x/y.kxa", RenameRefusal::HasSeparator}, {"..", RenameRefusal::DotName},
        {".", RenameRefusal::DotName},  {"b.kxa", RenameRefusal::Exists},         {"c.kxa", RenameRefusal::None},
        {"a.kxa", RenameRefusal::None},
    };
    // Only the name is judged: no separator, not . or .., no other existing file; renaming to its
    // own name is allowed.
    for (const auto& c : cases) EXPECT_EQ(renameRefusal(tmp / "a.kxa", c.name), c.expected) << c.name;
    // renameFileTo itself refuses an existing name with EEXIST, and b.kxa keeps its byte.
    EXPECT_EQ(resultText(renameFileTo(tmp / "a.kxa", "b.kxa")), "Io EEXIST");
    EXPECT_EQ(readBytes(tmp / "b.kxa"), (std::vector<std::uint8_t>{2}));
}

TEST(FileCommandsTest, RenameAndDelete) {
    TempDir tmp;
    writeBytes(tmp / "a.kxa", {1});
    // A name with a blank is taken as it is.
    const FileCommandResult renamed = renameFileTo(tmp / "a.kxa", "new name.kxa");
    ASSERT_TRUE(renamed.ok());
    EXPECT_EQ(*renamed, tmp / "new name.kxa");
    EXPECT_EQ(namesIn(tmp.path()), std::vector<std::string>{"new name.kxa"});
    EXPECT_TRUE(deleteFileForGood(*renamed).ok());
    EXPECT_TRUE(namesIn(tmp.path()).empty());
    // Deleting a file already gone reports ENOENT rather than success.
    EXPECT_EQ(resultText(deleteFileForGood(*renamed)), "Io ENOENT");
}

// A bare file name has no folder part: the commands work in the current
// folder instead of failing on an empty folder name after the file has moved.
TEST(FileCommandsTest, BareNamesWorkInTheCurrentFolder) {
    TempDir tmp;
    writeBytes(tmp / "ren.kxa", {1});
    const fs::path before = fs::current_path();
    // This changes the folder for the whole process.
    fs::current_path(tmp.path());
    const FileCommandResult renamed = renameFileTo("ren.kxa", "new.kxa");
    const FileCommandResult deleted = deleteFileForGood("new.kxa");
    // The old folder is restored before any check, so later tests do not run inside the folder
    // TempDir removes.
    fs::current_path(before);
    EXPECT_EQ(resultText(renamed), "ok");
    EXPECT_EQ(resultText(deleted), "ok");
    EXPECT_TRUE(namesIn(tmp.path()).empty());
}

}  // namespace
}  // namespace tess
