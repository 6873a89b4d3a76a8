// Where an add's members land in the data working file: laid out in advance at
// their files' sizes, recorded in list order, the members after one that
// stored less (or was left out) moved down so the recorded data stay
// contiguous.
#include "ops/data_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_ops.h"

namespace tess {
namespace {

constexpr std::uint64_t kBase = 50;  // the working file's own header

struct Member {
    std::uint64_t size;    // as laid out
    std::uint64_t stored;  // what its worker wrote
    bool kept;             // recorded (false: left out, its bytes stay behind)
};

struct LayoutCase {
    const char* name;
    std::vector<Member> members;
    std::vector<std::uint64_t> starts;  // where each kept member's data end up
};

std::string bytesOf(std::size_t index, std::uint64_t count) {
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) text.push_back(static_cast<char>('A' + index * 7 + i % 5));
    return text;
}

class DataLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DataLayoutTable, RecordedDataAreContiguousInListOrder) {
    const LayoutCase& c = GetParam();
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kBase)), 0);
    DataLayout layout(fd, kBase);

    // Planned and written, as the workers write, before anything is recorded.
    std::vector<std::uint64_t> placed;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
        placed.push_back(layout.place(c.members[i].size));
        const std::string data = bytesOf(i, c.members[i].stored);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(placed.back())),
                  static_cast<ssize_t>(data.size()));
    }
    std::string expected;
    std::vector<std::uint64_t> starts;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
        if (!c.members[i].kept) continue;
        const Result<std::uint64_t> at = layout.moveToEnd(placed[i], c.members[i].stored);
        ASSERT_TRUE(at.ok()) << c.name;
        layout.keep(c.members[i].stored);
        starts.push_back(*at);
        expected += bytesOf(i, c.members[i].stored);
    }
    EXPECT_EQ(starts, c.starts) << c.name;
    EXPECT_EQ(layout.recorded(), kBase + expected.size()) << c.name;
    std::string got(expected.size(), '\0');
    ASSERT_EQ(::pread(fd, got.data(), got.size(), static_cast<off_t>(kBase)), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, expected) << c.name;
    std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataLayoutTable,
    ::testing::Values(LayoutCase{"AllWhole", {{10, 10, true}, {20, 20, true}, {5, 5, true}}, {50, 60, 80}},
                      LayoutCase{
                          "ShortMemberMovesTheRestDown", {{10, 10, true}, {20, 12, true}, {5, 5, true}}, {50, 60, 72}},
                      LayoutCase{"LeftOutMemberLeavesNoGap", {{10, 10, true}, {20, 20, false}, {5, 5, true}}, {50, 60}},
                      LayoutCase{"EmptyMembers", {{0, 0, true}, {7, 7, true}, {0, 0, true}}, {50, 50, 57}},
                      // More than one chunk of 64,512 bytes moves in pieces.
                      LayoutCase{"BigMemberMovedAcrossChunks", {{100, 1, true}, {140000, 140000, true}}, {50, 51}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(DataLayout, RestartLaysOutFromTheRecordedEnd) {
    std::FILE* file = std::tmpfile();
    DataLayout layout(fileno(file), kBase);
    EXPECT_EQ(layout.place(30), kBase);
    EXPECT_EQ(layout.place(40), kBase + 30);
    ASSERT_TRUE(layout.moveToEnd(kBase, 30).ok());
    layout.keep(30);
    // The second member is taken back to be read again: laid out anew.
    layout.restart();
    EXPECT_EQ(layout.place(25), kBase + 30);
    EXPECT_EQ(layout.planned(), kBase + 55);
    layout.addEntry(100);
    layout.addEntry(90);
    layout.dropEntry(100);
    EXPECT_EQ(layout.entries(), 90u);
    std::fclose(file);
}

// A move that cannot be written says why; the recorded data end where they did.
TEST(DataLayout, FailedMoveIsAnErrorAndRecordsNothing) {
    std::FILE* file = std::tmpfile();
    const int fd = fileno(file);
    ASSERT_EQ(::ftruncate(fd, 200), 0);
    DataLayout layout(fd, kBase);
    layout.place(10);
    const std::uint64_t second = layout.place(10);
    setFileFaultHookForTesting([](FileStep step) { return step == FileStep::MemberWrite ? ENOSPC : 0; });
    const Result<std::uint64_t> moved = layout.moveToEnd(second, 10);  // the first was left out
    setFileFaultHookForTesting({});
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().error, ENOSPC);
    EXPECT_EQ(layout.recorded(), kBase);
    std::fclose(file);
}

}  // namespace
}  // namespace tess
