/*
 * Exercises the file helpers in turn: the existence check, work files, unique files, replacing one
 * file with another, copying between streams in user space and in the kernel, injected faults, and
 * truncation. Most tests build their files in a TempDir, which removes them afterwards, or in
 * tmpfile streams. Results are compared through resultText, which gives "ok" or the error kind
 * followed by the errno name. The fault hook keeps its setting across calls, so each test that
 * installs one clears it with an empty function before it goes on.
 */
#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "support/archive_builder.h"
#include "support/result_text.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::resultText;
using test::TempDir;
using test::writeBytes;

// A symbolic link to a regular file counts as existing; a directory and a missing path do not.
TEST(FileOpsTest, OnlyRegularFilesExist) {
    TempDir tmp;
    writeBytes(tmp / "file", {1});
    fs::create_directory(tmp / "dir");
    fs::create_symlink(tmp / "file", tmp / "link");
    EXPECT_TRUE(fileExists(tmp / "file"));
    EXPECT_TRUE(fileExists(tmp / "link"));
    EXPECT_FALSE(fileExists(tmp / "dir"));
    EXPECT_FALSE(fileExists(tmp / "missing"));
}

TEST(FileOpsTest, WorkFilesAreTruncatedAndPrivate) {
    TempDir tmp;
    const fs::path path = tmp / "xxTEMPHDR.IG";
    writeBytes(path, {1, 2, 3});
    ::chmod(path.c_str(), 0644);
    // The file already holds three bytes and has mode 0644. Writing "ab" and then finding a length
    // of 2 and mode 0600 shows that createWorkFile truncates an existing file and narrows its
    // permissions.
    const Result<std::FILE*> made = createWorkFile(path);
    ASSERT_TRUE(made.ok()) << resultText(made);
    std::FILE* f = *made;
    std::fputs("ab", f);
    EXPECT_EQ(streamLength(f), 2u);
    std::fclose(f);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(FileOpsTest, UniqueFilesNeverReuseAName) {
    TempDir tmp;
    // Two calls with the same prefix and suffix must give different paths. Each name starts with
    // the prefix and has the suffix as its extension.
    const Result<UniqueFile> a = createUniqueFile(tmp.path(), "x.kxa.saving-", ".part");
    const Result<UniqueFile> b = createUniqueFile(tmp.path(), "x.kxa.saving-", ".part");
    ASSERT_TRUE(a.ok()) << resultText(a);
    ASSERT_TRUE(b.ok()) << resultText(b);
    EXPECT_NE(a->path, b->path);
    // rfind(prefix, 0) == 0 tests for a prefix, because a backward search from position 0 can
    // match only at the start.
    EXPECT_EQ(a->path.filename().string().rfind("x.kxa.saving-", 0), 0u);
    EXPECT_EQ(a->path.extension(), ".part");
    std::fclose(a->file);
    std::fclose(b->file);
}

// What the two ways of making a file refuse, and the errno they say it with.
TEST(FileOpsTest, MakingAFileFailsWithTheErrno) {
    TempDir tmp;
    fs::create_directory(tmp / "dir");
    // The link is left dangling. Getting ELOOP, and finding "target" still absent at the end,
    // shows that createWorkFile will not create a file through a final symbolic link.
    fs::create_symlink(tmp / "target", tmp / "link");
    const struct {
        const char* name;
        std::function<std::string()> call;
        const char* expected;
    } cases[] = {
        {"unique file, missing folder", [&] { return resultText(createUniqueFile(tmp / "nowhere", "x", "")); },
         "Io ENOENT"},
        {"work file, missing folder", [&] { return resultText(createWorkFile(tmp / "nowhere" / "w")); }, "Io ENOENT"},
        {"work file over a folder", [&] { return resultText(createWorkFile(tmp / "dir")); }, "Io EISDIR"},
        {"work file through a link", [&] { return resultText(createWorkFile(tmp / "link")); }, "Io ELOOP"},
    };
    // Each case's name is added to its failure message, so a failing row can be identified.
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
    EXPECT_FALSE(fs::exists(tmp / "target"));  // the link was not followed to make it
}

TEST(FileOpsTest, ReplaceSwapsContentOrLeavesTheTargetAlone) {
    TempDir tmp;
    writeBytes(tmp / "old", {1});
    writeBytes(tmp / "new", {2, 2});
    // replaceFile(source, target) moves the source over the target, so afterwards "old" holds the
    // new bytes and "new" is gone.
    EXPECT_EQ(resultText(replaceFile(tmp / "new", tmp / "old")), "ok");
    EXPECT_EQ(readBytes(tmp / "old"), (std::vector<std::uint8_t>{2, 2}));
    EXPECT_FALSE(fs::exists(tmp / "new"));
    // With a missing source, the error is ENOENT and its subject names the target, not the source.
    // The target keeps its earlier content {2, 2}.
    const Result<void> gone = replaceFile(tmp / "gone", tmp / "old");
    EXPECT_EQ(resultText(gone), "Io ENOENT");
    EXPECT_EQ(gone.error().subject, (tmp / "old").string());
    EXPECT_EQ(readBytes(tmp / "old"), (std::vector<std::uint8_t>{2, 2}));
}

TEST(FileOpsTest, CopyStreamsInChunksAndNoticesAShortSource) {
    std::FILE* from = std::tmpfile();
    std::FILE* to = std::tmpfile();
    // Twenty bytes with values 0 to 19 and a 7-byte buffer give chunks of 7, 7 and 6. The callback
    // therefore receives running totals of 7, 14 and 20.
    for (int i = 0; i < 20; ++i) std::fputc(i, from);
    std::rewind(from);
    std::vector<std::uint8_t> buffer(7);
    std::vector<std::uint64_t> seen;
    EXPECT_EQ(resultText(copyStream(from, to, 20, buffer,
                                    [&](std::uint64_t done) {
                                        seen.push_back(done);
                                        return true;
                                    })),
              "ok");
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{7, 14, 20}));
    EXPECT_EQ(streamLength(to), 20u);
    std::rewind(to);
    EXPECT_EQ(std::fgetc(to), 0);
    std::rewind(from);
    // Only 20 bytes remain but 21 are asked for, so the copy fails with UnexpectedEnd.
    const Result<void> shortSource = copyStream(from, to, 21, buffer);
    EXPECT_EQ(resultText(shortSource), "UnexpectedEnd");
    EXPECT_EQ(ioErrorText(shortSource.error()), "unexpected end of file");
    // A false from the callback stops the copy after that chunk.
    std::rewind(from);
    // The earlier copies left "to" at its end, so the distance moved from this position measures
    // what the cancelled copy wrote. The callback returns true at 7 and false at 14, so two chunks
    // (14 bytes) are written before Cancelled.
    const off_t before = ::ftello(to);
    EXPECT_EQ(resultText(copyStream(from, to, 20, buffer, [](std::uint64_t done) { return done < 14; })), "Cancelled");
    EXPECT_EQ(::ftello(to) - before, 14);  // the chunks before the stop are written
    std::fclose(from);
    std::fclose(to);
}

// The kernel's copy from the streams' own positions (the source read into its
// buffer and the destination written but not flushed, as the open leaves
// them), both left after the bytes copied; short sources and write faults
// reported as copyStream reports them.
TEST(FileOpsTest, KernelCopyGoesFromAndToTheStreamsPositions) {
    std::FILE* from = std::tmpfile();
    std::FILE* to = std::tmpfile();
    for (int i = 0; i < 300; ++i) std::fputc(i & 0xFF, from);
    std::rewind(from);
    std::vector<std::uint8_t> buffer(7);
    // The fgetc makes stdio read ahead into its buffer, and the seek moves the stream to 50. The
    // kernel copy must start at the stream's logical position 50, not at wherever the read-ahead
    // left the descriptor.
    ASSERT_EQ(std::fgetc(from), 0);  // the stream has read ahead of byte 1
    ASSERT_EQ(::fseeko(from, 50, SEEK_SET), 0);
    // "ab" is still in the stream buffer, so the copied bytes must land after it, at offsets 2 to
    // 201.
    ASSERT_GE(std::fputs("ab", to), 0);  // buffered, not yet in the file
    EXPECT_EQ(resultText(copyStreamInKernel(from, to, 200, buffer)), "ok");
    // Both positions advance by the 200 bytes copied: from 50 to 250, and to from 2 to 202.
    EXPECT_EQ(::ftello(from), 250);
    EXPECT_EQ(::ftello(to), 202);
    EXPECT_EQ(std::fgetc(from), 250);
    // The 'z' written through the stream after the copy must land at offset 202. This shows the
    // stream's position agrees with the file.
    ASSERT_EQ(std::fputc('z', to), 'z');
    std::rewind(to);
    // 203 bytes is 2 for "ab", 200 copied and 1 for 'z'. The EOF check that follows shows nothing
    // else was written.
    std::vector<std::uint8_t> copied(203);
    ASSERT_EQ(std::fread(copied.data(), 1, copied.size(), to), copied.size());
    EXPECT_EQ(std::fgetc(to), EOF);
    std::vector<std::uint8_t> expected{'a', 'b'};
    for (int i = 50; i < 250; ++i) expected.push_back(static_cast<std::uint8_t>(i));
    expected.push_back('z');
    EXPECT_EQ(copied, expected);

    ASSERT_EQ(::fseeko(from, 250, SEEK_SET), 0);
    // From position 250 of 300 only 50 bytes remain, fewer than the 51 asked for.
    EXPECT_EQ(resultText(copyStreamInKernel(from, to, 51, buffer)), "UnexpectedEnd");
    setFileFaultHookForTesting([](FileStep step) { return step == FileStep::Write ? ENOSPC : 0; });
    std::rewind(from);
    EXPECT_EQ(resultText(copyStreamInKernel(from, to, 10, buffer)), "Io ENOSPC");
    setFileFaultHookForTesting({});
    std::fclose(from);
    std::fclose(to);
}

// Each step the hook can fail reports the hook's errno as an Io error, and
// succeeds again once the hook is gone.
TEST(FileOpsTest, FaultHookFailsTheChosenStep) {
    TempDir tmp;
    writeBytes(tmp / "a", {1});
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::uint8_t bytes[4] = {1, 2, 3, 4};
    const struct {
        const char* name;
        FileStep step;
        std::function<Result<void>()> call;
    } cases[] = {
        {"rename", FileStep::Rename, [&] { return replaceFile(tmp / "a", tmp / "b"); }},
        {"sync", FileStep::Sync, [&] { return syncFile(file); }},
        {"member write", FileStep::MemberWrite, [&] { return writeAll(file, bytes, sizeof bytes); }},
    };
    for (const auto& c : cases) {
        // The lambda captures the case by reference and fails only that case's step. Once the hook
        // is cleared, the same call succeeds. For rename, this means the failed attempt left "a"
        // in place and the retry moved it to "b", as the last checks confirm.
        setFileFaultHookForTesting([&](FileStep step) { return step == c.step ? ENOSPC : 0; });
        EXPECT_EQ(resultText(c.call()), "Io ENOSPC") << c.name;
        setFileFaultHookForTesting({});
        EXPECT_EQ(resultText(c.call()), "ok") << c.name;
    }
    EXPECT_FALSE(fs::exists(tmp / "a"));
    EXPECT_EQ(readBytes(tmp / "b"), (std::vector<std::uint8_t>{1}));
    std::fclose(file);
}

// A stream cut back is as long as asked and positioned at its new end; one
// that cannot be cut reports the errno.
TEST(FileOpsTest, TruncateCutsBackAndGoesToTheEnd) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 10; ++i) std::fputc(i, file);
    std::rewind(file);
    // Cutting the 10-byte stream to 4 while positioned at 0 leaves it at offset 4, its new end.
    EXPECT_EQ(resultText(truncateStream(file, 4)), "ok");
    EXPECT_EQ(::ftello(file), 4);
    EXPECT_EQ(streamLength(file), 4u);
    std::fclose(file);
    // A read-only stream on /proc/self/stat cannot be truncated. Only the "Io " prefix is checked,
    // not which errno comes back.
    std::FILE* readOnly = std::fopen("/proc/self/stat", "rb");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(resultText(truncateStream(readOnly, 0)).rfind("Io ", 0), 0u);
    std::fclose(readOnly);
}

}  // namespace
}  // namespace tess
