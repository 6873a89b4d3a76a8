/*
 * Checks three path helpers with tables of inputs and expected outputs: splitting a path, turning
 * a directory into a member path, and adding a trailing separator. Each failure message names the
 * input.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace tess {
namespace {

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
};

// The cut comes after the last '/', and the directory part keeps that separator. With no separator
// the directory is empty, with a trailing one the name is empty, and wildcards pass through
// untouched.
TEST(SplitPath, CutsAfterTheLastSeparator) {
    const SplitCase cases[] = {
        {"/home/a/report.txt", "/home/a/", "report.txt"},
        {"/home/a/", "/home/a/", ""},
        {"report.txt", "", "report.txt"},
        {"/x", "/", "x"},
        {"docs/*.*", "docs/", "*.*"},
    };
    for (const SplitCase& c : cases) {
        const SplitPath split = splitPath(c.path);
        EXPECT_EQ(split.directory, c.directory) << c.path;
        EXPECT_EQ(split.name, c.name) << c.path;
    }
}

struct MemberPathCase {
    const char* directory;
    const char* memberPath;
};

TEST(MemberPath, IsUpperCaseWithBackslashesAtBothEnds) {
    // Each '/' becomes a backslash, and doubled separators collapse, so "/tmp//x" gives "\TMP\X\".
    // ASCII letters are upper-cased, bytes above 0x7F are left as they are, and an empty directory
    // maps to the root "\".
    const MemberPathCase cases[] = {
        {"/home/alice/Docs/", "\\HOME\\ALICE\\DOCS\\"},
        {"/", "\\"},
        {"", "\\"},
        {"/tmp//x", "\\TMP\\X\\"},
        {"docs/2024/", "\\DOCS\\2024\\"},
        {"/caf\xc3\xa9/", "\\CAF\xc3\xa9\\"},  // only ASCII letters change
    };
    for (const MemberPathCase& c : cases) EXPECT_EQ(memberPathFromDirectory(c.directory), c.memberPath) << c.directory;
}

TEST(MemberPath, TrailingSeparatorIsAddedOnce) {
    EXPECT_EQ(withTrailingSeparator("/a"), "/a/");
    EXPECT_EQ(withTrailingSeparator("/a/"), "/a/");
    // An empty path stays empty rather than becoming "/".
    EXPECT_EQ(withTrailingSeparator(""), "");
}

}  // namespace
}  // namespace tess
