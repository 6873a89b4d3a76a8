// Secret text and memory: kept in pages left out of core dumps, the text
// intact through growth, copies, moves and assignments from itself; and a
// process can shut core dumps off.
#include "platform/secret.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/secret_memory.h"

namespace tess {
namespace {

TEST(SecretTest, TextLivesInPagesLeftOutOfCoreDumpsAndSurvivesGrowing) {
    SecretString text("k");
    EXPECT_TRUE(test::leftOutOfCoreDumps(text.c_str()));
    std::string expected = "k";
    for (int i = 0; i < 9000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        text.push_back(c);
        expected.push_back(c);
    }
    EXPECT_EQ(text.view(), expected);
    EXPECT_EQ(text.c_str()[text.size()], '\0');
    EXPECT_TRUE(test::leftOutOfCoreDumps(text.c_str()));

    SecretString copy = text;
    EXPECT_EQ(copy, text);
    SecretString moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from text is empty
    EXPECT_EQ(moved.view(), expected);
    moved = moved.view().substr(100, 5);  // a part of itself
    EXPECT_EQ(moved.view(), expected.substr(100, 5));
    EXPECT_STREQ(moved.c_str(), expected.substr(100, 5).c_str());
    moved.pop_back();
    EXPECT_EQ(moved.view(), expected.substr(100, 4));
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_STREQ(moved.c_str(), "");
    EXPECT_STREQ(SecretString().c_str(), "");
}

TEST(SecretTest, ObjectsInSecretMemoryAreLeftOutOfCoreDumps) {
    struct Schedule {
        std::uint8_t bytes[5000]{};
    };
    const SecretPtr<Schedule> schedule = makeSecret<Schedule>();
    EXPECT_EQ(schedule->bytes[4999], 0);
    EXPECT_TRUE(test::leftOutOfCoreDumps(schedule.get()));
    EXPECT_TRUE(test::leftOutOfCoreDumps(schedule->bytes + 4999));
    const std::string onTheHeap(64, 'x');
    EXPECT_FALSE(test::leftOutOfCoreDumps(onTheHeap.data()));
}

TEST(SecretTest, AProcessCanShutOffItsCoreDumps) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool before = ::prctl(PR_GET_DUMPABLE) == 1;
        const bool done = keepSecretsOutOfCoreDumps();
        ::_exit(before && done && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tess
