#include "platform/job_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tess {
namespace {

// A worker that names a million quick steps sets the next name only once the
// last one was read: the flag must follow every set and every reading.
TEST(JobControlTest, ItemIsSeenOnlyAfterAReadingSinceItWasLastSet) {
    JobControl control;
    struct Step {
        const char* action;
        bool seenAfter;
    };
    const std::vector<Step> steps{
        {"set", false}, {"read", true},  {"read", true}, {"set2", false}, {"set", false},
        {"read", true}, {"reset", true}, {"set", false}, {"reset", true},
    };
    EXPECT_TRUE(control.itemSeen());  // nothing set yet: the first name goes out
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string action = steps[i].action;
        if (action == "set") control.setItem("updating: \\A.TXT");
        if (action == "set2") control.setItem("updating: ", "\\B.TXT");
        if (action == "read") (void)control.snapshot();
        if (action == "reset") control.reset();
        EXPECT_EQ(control.itemSeen(), steps[i].seenAfter) << "step " << i << " (" << action << ")";
    }
}

// A listener that reads the item sees each name a worker sets when it asks
// before each step, as the save does.
TEST(JobControlTest, AListenerThatReadsEveryChangeSeesEveryName) {
    JobControl control;
    std::vector<std::string> shown;
    control.setListener([&shown](const JobControl& c) { shown.push_back(c.snapshot().item); },
                        std::chrono::milliseconds(0));
    std::vector<std::string> named;
    for (const char* key : {"\\A", "\\B", "\\C"}) {
        if (!control.itemSeen()) continue;
        control.setItem("updating: ", key);
        named.push_back(std::string("updating: ") + key);
    }
    EXPECT_EQ(shown, named);
    EXPECT_EQ(named.size(), 3u);
}

}  // namespace
}  // namespace tess
