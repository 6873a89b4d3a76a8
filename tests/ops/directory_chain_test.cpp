/*
 * Checks makeDirectoryChain. It creates every missing folder of a path and also succeeds for an
 * existing path given with a trailing separator or a doubled one. It fails when a file sits where
 * a folder must go, or when the path is empty.
 */
#include "ops/directory_chain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/archive_builder.h"

namespace tess {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryChain, CreatesEveryMissingFolder) {
    test::TempDir dir;
    const fs::path deep = dir / "a" / "b" / "c";
    EXPECT_TRUE(makeDirectoryChain(deep.string()));
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(makeDirectoryChain(deep.string() + "/"));  // existing, trailing separator
    EXPECT_TRUE(makeDirectoryChain((dir / "a//x").string()));
    EXPECT_TRUE(fs::is_directory(dir / "a" / "x"));
}

TEST(DirectoryChain, FailsWhenAFileIsInTheWay) {
    test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(makeDirectoryChain((dir / "file" / "sub").string()));
    EXPECT_FALSE(makeDirectoryChain(""));
}

}  // namespace
}  // namespace tess
