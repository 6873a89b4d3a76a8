#include "platform/archive_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/archive_builder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// What is at the path before the open, what the open comes to, and what is
// there after it: an existing file is opened as it is, never truncated; only a
// plain missing name is made, and only when asked to.
TEST(ArchiveFileTest, OpensOrCreatesOnlyWhatItShould) {
    enum class Before { File, Missing, DanglingLink, Directory };
    const struct {
        const char* name;
        Before before;
        bool create;
        int error;  // 0: opened
        bool created;
    } cases[] = {
        {"existing file", Before::File, true, 0, false},
        {"existing file, no create", Before::File, false, 0, false},
        {"missing, create", Before::Missing, true, 0, true},
        {"missing, no create", Before::Missing, false, ENOENT, false},
        {"link to a missing file", Before::DanglingLink, true, ENOENT, false},
        {"folder", Before::Directory, true, EISDIR, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path path = tmp / "a.kxa";
        if (c.before == Before::File) writeBytes(path, {1, 2, 3});
        if (c.before == Before::DanglingLink) fs::create_symlink(tmp / "target.kxa", path);
        if (c.before == Before::Directory) fs::create_directory(path);

        Result<OpenedArchive> opened = openArchiveReadOnly(path, c.create);
        if (c.error != 0) {
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(opened.error().code, ErrorCode::Io);
            EXPECT_EQ(opened.error().error, c.error);
            EXPECT_EQ(opened.error().subject, path.string());
            EXPECT_FALSE(fs::exists(tmp / "target.kxa"));
            continue;
        }
        ASSERT_TRUE(opened.ok()) << opened.error().error;
        EXPECT_EQ(opened->created, c.created);
        ASSERT_TRUE(opened->fd.valid());
        std::vector<std::uint8_t> bytes(8);
        const ssize_t got = ::read(opened->fd.get(), bytes.data(), bytes.size());
        bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
        EXPECT_EQ(bytes, readBytes(path));
        EXPECT_EQ(bytes.size(), c.before == Before::File ? 3u : 0u);
        // Read-only: nothing can be written through it.
        EXPECT_EQ(::write(opened->fd.get(), "x", 1), -1);
    }
}

}  // namespace
}  // namespace tess
