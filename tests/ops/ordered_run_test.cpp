// The ordered member run add, extract and test share: records in planning
// order whatever order the work finishes in, the two stop rules, and members
// taken back to be planned again.
#include "ops/ordered_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tess {
namespace {

// Later members finish first: the last one planned sleeps least.
void slowFirst(std::size_t index, std::size_t count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (count - index)));
}

class OrderedRunThreads : public ::testing::TestWithParam<unsigned> {
protected:
    OrderedRunThreads() { control.setThreads(GetParam()); }
    JobControl control;
};

TEST_P(OrderedRunThreads, RecordsComeInPlanningOrder) {
    OrderedRun run(control, OrderedRun::AfterStop::Drop);
    std::vector<std::size_t> recorded;
    constexpr std::size_t kCount = 12;
    const std::size_t done = run.each(kCount, [&](std::size_t i) {
        if (i % 3 == 0) return run.later([&, i] { recorded.push_back(i); });
        run.submit([i] { slowFirst(i, kCount); }, [&, i] { recorded.push_back(i); });
    });
    EXPECT_EQ(done, kCount);
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < kCount; ++i) expected.push_back(i);
    EXPECT_EQ(recorded, expected);
}

// One at a time, member 3's record finds its work stopped by a cancel:
// nothing is planned after it. each() names the first member not recorded.
TEST(OrderedRun, OneAtATimeNothingIsPlannedAfterAStop) {
    for (const auto afterStop : {OrderedRun::AfterStop::Drop, OrderedRun::AfterStop::Record}) {
        JobControl control;
        control.setThreads(1);
        OrderedRun run(control, afterStop);
        std::vector<std::size_t> recorded;
        std::size_t planned = 0;
        const std::size_t done = run.each(8, [&](std::size_t i) {
            ++planned;
            run.submit({}, [&, i] {
                if (i == 3) return run.stop();
                recorded.push_back(i);
            });
        });
        EXPECT_TRUE(run.halted());
        EXPECT_EQ(planned, 4u);
        EXPECT_EQ(recorded, (std::vector<std::size_t>{0, 1, 2}));
        EXPECT_EQ(done, afterStop == OrderedRun::AfterStop::Drop ? 3u : 4u);
    }
}

// With several threads and records that only come back on drain, the planning
// runs ahead of the stop: Drop records nothing after it, Record everything.
TEST(OrderedRun, AfterAStopDropOrRecordWhatWasUnderWay) {
    for (const auto afterStop : {OrderedRun::AfterStop::Drop, OrderedRun::AfterStop::Record}) {
        JobControl control;
        control.setThreads(4);
        OrderedRun run(control, afterStop);
        std::vector<std::size_t> recorded;
        // Work that waits until all six are planned, so none is recorded early.
        std::atomic<int> plannedCount{0};
        const std::size_t done = run.each(6, [&](std::size_t i) {
            ++plannedCount;
            run.submit(
                [&] {
                    while (plannedCount.load() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                [&, i] {
                    if (i == 2) return run.stop();
                    recorded.push_back(i);
                });
        });
        if (afterStop == OrderedRun::AfterStop::Drop) {
            EXPECT_EQ(done, 2u);
            EXPECT_EQ(recorded, (std::vector<std::size_t>{0, 1}));
        } else {
            EXPECT_EQ(done, 6u);
            EXPECT_EQ(recorded, (std::vector<std::size_t>{0, 1, 3, 4, 5}));
        }
    }
}

TEST_P(OrderedRunThreads, ACancelRequestEndsThePlanning) {
    OrderedRun run(control, OrderedRun::AfterStop::Drop);
    std::vector<std::size_t> recorded;
    const std::size_t done = run.each(10, [&](std::size_t i) {
        run.later([&, i] { recorded.push_back(i); });
        if (i == 4) control.requestCancel();
    });
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(recorded, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

// Member 2 comes back asking to be read again: it and everything submitted
// after it are planned anew, after the restart, in list order, and recorded
// once each.
TEST_P(OrderedRunThreads, TakenBackMembersArePlannedAgainInOrder) {
    OrderedRun run(control, OrderedRun::AfterStop::Drop);
    std::vector<std::string> log;
    bool retried = false;
    int restarts = 0;
    run.onRestart([&] {
        ++restarts;
        log.push_back("restart");
    });
    std::function<void(std::size_t, bool)> plan = [&](std::size_t i, bool again) {
        const std::string name = std::to_string(i) + (again ? "'" : "");
        run.submit([i] { slowFirst(i, 6); },
                   [&, i, name] {
                       if (i == 2 && !retried) {
                           retried = true;
                           return run.takeBack([&, i] { plan(i, true); });
                       }
                       log.push_back(name);
                   },
                   [&, i] { plan(i, true); });
    };
    const std::size_t done = run.each(6, [&](std::size_t i) { plan(i, false); });
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(restarts, 1);
    // What was planned after the restart carries a mark; members planned only
    // after the take-back was resolved carry none.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0], "0");
    EXPECT_EQ(log[1], "1");
    EXPECT_EQ(log[2], "restart");
    EXPECT_EQ(log[3], "2'");
    for (std::size_t i = 4; i < log.size(); ++i) EXPECT_EQ(log[i].substr(0, 1), std::to_string(i - 1)) << log[i];
}

// Short members wait for a batch before a sleeping worker is woken: however
// few there are, and however many (past the pool's window), each runs on a
// worker when there are several threads and comes back in planning order.
TEST_P(OrderedRunThreads, SmallMembersComeBackInPlanningOrder) {
    struct Case {
        std::size_t count;
        bool someLarge;  // every seventh member large, woken for at once
    };
    for (const Case c : {Case{1, false}, Case{5, false}, Case{31, false}, Case{32, false}, Case{33, false},
                         Case{3000, false}, Case{3000, true}}) {
        OrderedRun run(control, OrderedRun::AfterStop::Drop);
        const std::thread::id planner = std::this_thread::get_id();
        std::vector<std::size_t> recorded;
        std::atomic<std::size_t> onPlanner{0};
        const std::size_t done = run.each(c.count, [&](std::size_t i) {
            // The workers are asleep by now: only the run may wake them.
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto work = [&] {
                if (std::this_thread::get_id() == planner) ++onPlanner;
            };
            auto record = [&, i] { recorded.push_back(i); };
            if (c.someLarge && i % 7 == 3)
                run.submit(work, record);
            else
                run.submitSmall(work, record);
        });
        EXPECT_EQ(done, c.count);
        ASSERT_EQ(recorded.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(recorded[i], i) << c.count << " members";
        EXPECT_EQ(onPlanner.load(), GetParam() == 1 ? c.count : 0) << c.count << " members";
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, OrderedRunThreads, ::testing::Values(1u, 4u),
                         [](const auto& row) { return std::to_string(row.param) + "_threads"; });

}  // namespace
}  // namespace tess
