#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "support/archive_builder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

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
    std::FILE* f = createWorkFile(path);
    ASSERT_NE(f, nullptr);
    std::fputs("ab", f);
    EXPECT_EQ(streamLength(f), 2u);
    std::fclose(f);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readBytes(path), (std::vector<std::uint8_t>{'a', 'b'}));
}

TEST(FileOpsTest, UniqueFilesNeverReuseAName) {
    TempDir tmp;
    UniqueFile a = createUniqueFile(tmp.path(), "x.kxa.saving-", ".part");
    UniqueFile b = createUniqueFile(tmp.path(), "x.kxa.saving-", ".part");
    ASSERT_NE(a.file, nullptr);
    ASSERT_NE(b.file, nullptr);
    EXPECT_NE(a.path, b.path);
    EXPECT_EQ(a.path.filename().string().rfind("x.kxa.saving-", 0), 0u);
    EXPECT_EQ(a.path.extension(), ".part");
    std::fclose(a.file);
    std::fclose(b.file);
    UniqueFile missing = createUniqueFile(tmp / "nowhere", "x", "");
    EXPECT_EQ(missing.file, nullptr);
    EXPECT_EQ(missing.error, ENOENT);
}

TEST(FileOpsTest, ReplaceSwapsContentOrLeavesTheTargetAlone) {
    TempDir tmp;
    writeBytes(tmp / "old", {1});
    writeBytes(tmp / "new", {2, 2});
    EXPECT_EQ(replaceFile(tmp / "new", tmp / "old"), 0);
    EXPECT_EQ(readBytes(tmp / "old"), (std::vector<std::uint8_t>{2, 2}));
    EXPECT_FALSE(fs::exists(tmp / "new"));
    EXPECT_EQ(replaceFile(tmp / "gone", tmp / "old"), ENOENT);
    EXPECT_EQ(readBytes(tmp / "old"), (std::vector<std::uint8_t>{2, 2}));
}

TEST(FileOpsTest, CopyStreamsInChunksAndNoticesAShortSource) {
    std::FILE* from = std::tmpfile();
    std::FILE* to = std::tmpfile();
    for (int i = 0; i < 20; ++i) std::fputc(i, from);
    std::rewind(from);
    std::vector<std::uint8_t> buffer(7);
    std::vector<std::uint64_t> seen;
    EXPECT_EQ(copyStream(from, to, 20, buffer,
                         [&](std::uint64_t done) {
                             seen.push_back(done);
                             return true;
                         }),
              0);
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{7, 14, 20}));
    EXPECT_EQ(streamLength(to), 20u);
    std::rewind(to);
    EXPECT_EQ(std::fgetc(to), 0);
    std::rewind(from);
    EXPECT_EQ(copyStream(from, to, 21, buffer), kUnexpectedEnd);
    // A false from the callback stops the copy after that chunk.
    std::rewind(from);
    EXPECT_EQ(copyStream(from, to, 20, buffer, [](std::uint64_t done) { return done < 14; }), kCopyStopped);
    EXPECT_EQ(ioErrorText(kUnexpectedEnd), "unexpected end of file");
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
    ASSERT_EQ(std::fgetc(from), 0);  // the stream has read ahead of byte 1
    ASSERT_EQ(::fseeko(from, 50, SEEK_SET), 0);
    ASSERT_GE(std::fputs("ab", to), 0);  // buffered, not yet in the file
    EXPECT_EQ(copyStreamInKernel(from, to, 200, buffer), 0);
    EXPECT_EQ(::ftello(from), 250);
    EXPECT_EQ(::ftello(to), 202);
    EXPECT_EQ(std::fgetc(from), 250);
    ASSERT_EQ(std::fputc('z', to), 'z');
    std::rewind(to);
    std::vector<std::uint8_t> copied(203);
    ASSERT_EQ(std::fread(copied.data(), 1, copied.size(), to), copied.size());
    EXPECT_EQ(std::fgetc(to), EOF);
    std::vector<std::uint8_t> expected{'a', 'b'};
    for (int i = 50; i < 250; ++i) expected.push_back(static_cast<std::uint8_t>(i));
    expected.push_back('z');
    EXPECT_EQ(copied, expected);

    ASSERT_EQ(::fseeko(from, 250, SEEK_SET), 0);
    EXPECT_EQ(copyStreamInKernel(from, to, 51, buffer), kUnexpectedEnd);
    setFileFaultHookForTesting([](FileStep step) { return step == FileStep::Write ? ENOSPC : 0; });
    std::rewind(from);
    EXPECT_EQ(copyStreamInKernel(from, to, 10, buffer), ENOSPC);
    setFileFaultHookForTesting({});
    std::fclose(from);
    std::fclose(to);
}

TEST(FileOpsTest, FaultHookFailsTheChosenStep) {
    TempDir tmp;
    writeBytes(tmp / "a", {1});
    setFileFaultHookForTesting([](FileStep step) { return step == FileStep::Rename ? ENOSPC : 0; });
    EXPECT_EQ(replaceFile(tmp / "a", tmp / "b"), ENOSPC);
    setFileFaultHookForTesting({});
    EXPECT_TRUE(fs::exists(tmp / "a"));
    EXPECT_EQ(replaceFile(tmp / "a", tmp / "b"), 0);
}

}  // namespace
}  // namespace tess
