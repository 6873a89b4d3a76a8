#include "platform/workdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/archive_builder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(WorkDirTest, CreatesAPrivateDirectory) {
    TempDir tmp;
    const fs::path dir = tmp / "work";
    ensurePrivateDirectory(dir);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(modeOf(dir), 0700u);
    ensurePrivateDirectory(dir);  // an existing private directory is fine
    EXPECT_EQ(privateDirectoryProblem(dir), "");
}

TEST(WorkDirTest, RefusesWhatIsNotOurOwnClosedDirectory) {
    TempDir tmp;
    const fs::path real = tmp / "real";
    ensurePrivateDirectory(real);
    const fs::path link = tmp / "link";
    fs::create_directory_symlink(real, link);
    const fs::path open = tmp / "open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0750);
    const fs::path file = tmp / "file";
    test::writeBytes(file, {1});

    struct Case {
        const char* name;
        fs::path path;
        const char* problem;
    };
    const Case cases[] = {
        {"symbolic link to a private directory", link, "is a symbolic link"},
        {"group can read", open, "is open to other users"},
        {"regular file", file, "is not a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(privateDirectoryProblem(c.path).find(c.problem), std::string::npos) << c.name;
        EXPECT_THROW(ensurePrivateDirectory(c.path), WorkDirError) << c.name;
    }
}

TEST(WorkDirTest, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a directory owned by someone else";
    TempDir tmp;
    const fs::path dir = tmp / "theirs";
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_NE(privateDirectoryProblem(dir).find("belongs to another user"), std::string::npos);
    EXPECT_THROW(ensurePrivateDirectory(dir), WorkDirError);
}

TEST(WorkDirTest, UserDirectoryLivesUnderTmpdir) {
    TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const fs::path dir = userWorkDirectory();
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(dir, tmp / ("tessarine-" + std::to_string(::geteuid())));
    EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(WorkDirTest, FreshDirectoriesAreDistinctPrivateAndRemovedWhenScoped) {
    TempDir tmp;
    fs::path kept;
    {
        ScopedWorkDirectory first(tmp.path());
        ScopedWorkDirectory second(tmp.path());
        EXPECT_NE(first.path(), second.path());
        EXPECT_EQ(first.path().parent_path(), tmp.path());
        EXPECT_EQ(modeOf(first.path()), 0700u);
        test::writeBytes(first.path() / "xxTEMPVOL.IG", {1, 2});
        kept = first.path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace tess
