/*
 * Checks the private-directory helpers. ensurePrivateDirectory creates a directory or accepts an
 * existing one with mode 0700 owned by the user; otherwise it refuses with UnsafeDirectory and
 * puts privateDirectoryProblem's text in the error subject. The tests also cover the user's work
 * directory under TMPDIR and fresh run directories that are removed when their scope ends. Tests
 * that change TMPDIR put back its old value, or unset it, before checking anything.
 */
#include "platform/workdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/archive_builder.h"
#include "support/result_text.h"

namespace tess {
namespace {

namespace fs = std::filesystem;
using test::resultText;
using test::TempDir;

// lstat reports a link's own mode rather than its target's. The 07777 mask keeps the setuid,
// setgid and sticky bits, so a check for 0700 also fails if any of them is set.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(WorkDirTest, CreatesAPrivateDirectory) {
    TempDir tmp;
    const fs::path dir = tmp / "work";
    EXPECT_EQ(resultText(ensurePrivateDirectory(dir)), "ok");
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(modeOf(dir), 0700u);
    // Calling it again on a directory that already exists and is private succeeds, and
    // privateDirectoryProblem then returns an empty string.
    EXPECT_EQ(resultText(ensurePrivateDirectory(dir)), "ok");  // an existing private directory is fine
    EXPECT_EQ(privateDirectoryProblem(dir), "");
}

TEST(WorkDirTest, RefusesWhatIsNotOurOwnClosedDirectory) {
    TempDir tmp;
    const fs::path real = tmp / "real";
    ASSERT_TRUE(ensurePrivateDirectory(real).ok());
    const fs::path link = tmp / "link";
    fs::create_directory_symlink(real, link);
    // Mode 0750 lets the group read and enter the directory, which is enough to be refused as open
    // to other users.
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
        // The problem text only has to contain the phrase. When the directory is refused, the
        // error subject equals the full problem text.
        EXPECT_NE(privateDirectoryProblem(c.path).find(c.problem), std::string::npos) << c.name;
        const Result<void> checked = ensurePrivateDirectory(c.path);
        EXPECT_EQ(resultText(checked), "UnsafeDirectory") << c.name;
        if (!checked) {
            EXPECT_EQ(checked.error().subject, privateDirectoryProblem(c.path)) << c.name;
        }
    }
}

// A directory that cannot be made: an Io error with the errno, and the
// sentence the user is shown naming where.
TEST(WorkDirTest, WhatCannotBeMadeSaysWhereAndWhy) {
    TempDir tmp;
    const fs::path missing = tmp / "missing";
    const struct {
        const char* name;
        Error error;
        const char* sentence;
    } cases[] = {
        {"private directory", ensurePrivateDirectory(missing / "work").error(), "cannot create "},
        {"user directory",
         [&] {
             // The value is copied before setenv because a later setenv may invalidate the pointer
             // getenv returned. Because the lambda runs at once, TMPDIR is put back before the
             // next case is built.
             const char* old = std::getenv("TMPDIR");
             const std::string saved = old ? old : "";
             ::setenv("TMPDIR", missing.c_str(), 1);
             Error error = userWorkDirectory().error();
             old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");
             return error;
         }(),
         "cannot create "},
        {"fresh directory", makeFreshPrivateDirectory(missing).error(), "cannot create a directory in "},
        {"run directory", ScopedWorkDirectory::create(missing).error(), "cannot create a directory in "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test::errorText(c.error), "Io ENOENT") << c.name;
        // The subject must start with the sentence followed by the missing path, and must contain
        // the system's text for ENOENT.
        EXPECT_EQ(c.error.subject.rfind(std::string(c.sentence) + missing.string(), 0), 0u) << c.name;
        EXPECT_NE(c.error.subject.find(": No such file or directory"), std::string::npos) << c.name;
    }
    // None of the four calls creates the missing parent directory.
    EXPECT_FALSE(fs::exists(missing));
}

TEST(WorkDirTest, RefusesADirectoryOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a directory owned by someone else";
    TempDir tmp;
    const fs::path dir = tmp / "theirs";
    fs::create_directory(dir);
    ::chmod(dir.c_str(), 0700);
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_NE(privateDirectoryProblem(dir).find("belongs to another user"), std::string::npos);
    EXPECT_EQ(resultText(ensurePrivateDirectory(dir)), "UnsafeDirectory");
}

TEST(WorkDirTest, UserDirectoryLivesUnderTmpdir) {
    TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    const fs::path dir = userWorkDirectory().value();
    if (old)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // The name is "tessarine-" followed by the effective user id, so uid 1000 gives
    // "tessarine-1000".
    EXPECT_EQ(dir, tmp / ("tessarine-" + std::to_string(::geteuid())));
    EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(WorkDirTest, FreshDirectoriesAreDistinctPrivateAndRemovedWhenScoped) {
    TempDir tmp;
    fs::path kept;
    {
        // Two run directories made in the same parent are distinct, sit directly in it and have
        // mode 0700. A file left inside does not stop the first from being removed when its scope
        // ends.
        const auto first = ScopedWorkDirectory::create(tmp.path()).value();
        const auto second = ScopedWorkDirectory::create(tmp.path()).value();
        EXPECT_NE(first->path(), second->path());
        EXPECT_EQ(first->path().parent_path(), tmp.path());
        EXPECT_EQ(modeOf(first->path()), 0700u);
        test::writeBytes(first->path() / "xxTEMPVOL.IG", {1, 2});
        kept = first->path();
    }
    EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace tess
