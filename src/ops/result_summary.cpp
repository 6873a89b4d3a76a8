/*
 * Turns an operation's outcome into the closing lines of its results window. count folds the nine
 * per-result tallies into done, failed and skipped, and summary prints them with the operation's
 * verb. skippedSummary instead reads the add's list of files passed over by policy, grouped by
 * reason.
 */
#include "ops/result_summary.h"

#include <algorithm>

namespace tess {

namespace {

struct Counts {
    std::size_t done = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
};

// Each MemberResult lands in exactly one bucket, so done + failed + skipped equals the outcome's
// succeeded + failed.
Counts count(const OperationOutcome& outcome) {
    Counts counts;
    counts.done = outcome.count(MemberResult::Done);
    for (const MemberResult result : {MemberResult::NotFound, MemberResult::AlreadyExists, MemberResult::Cancelled})
        counts.skipped += outcome.count(result);
    for (const MemberResult result : {MemberResult::WrongPassword, MemberResult::Damaged, MemberResult::IoError,
                                      MemberResult::Unsafe, MemberResult::Refused})
        counts.failed += outcome.count(result);
    return counts;
}

// Done 3, failed 1, skipped 2 with "passed" gives "Summary: 3 passed, 1 failed, 2 skipped".
std::string summary(const Counts& counts, const char* doneWord) {
    return "Summary: " + std::to_string(counts.done) + " " + doneWord + ", " + std::to_string(counts.failed) +
           " failed, " + std::to_string(counts.skipped) + " skipped";
}

}  // namespace

std::string testSummary(const OperationOutcome& outcome) { return summary(count(outcome), "passed"); }

std::string extractSummary(const OperationOutcome& outcome) { return summary(count(outcome), "extracted"); }

// "hidden" and "read-only" read the same for any count; only the noun reasons change with it.
const char* skipWord(SkipReason reason, std::size_t count) {
    switch (reason) {
        case SkipReason::Hidden:
            return "hidden";
        case SkipReason::ReadOnly:
            return "read-only";
        case SkipReason::Link:
            return count == 1 ? "link" : "links";
        case SkipReason::Special:
            return count == 1 ? "special file" : "special files";
        case SkipReason::ArchiveItself:
            return "the archive itself";
    }
    return "";
}

std::string skippedSummary(const std::vector<SkippedFile>& skipped) {
    // The fixed order keeps the text independent of walk order, at one pass over the list per
    // reason.
    constexpr SkipReason kOrder[] = {SkipReason::Hidden, SkipReason::ReadOnly, SkipReason::Link, SkipReason::Special,
                                     SkipReason::ArchiveItself};
    std::string text;
    for (const SkipReason reason : kOrder) {
        const auto n = static_cast<std::size_t>(std::count_if(
            skipped.begin(), skipped.end(), [reason](const SkippedFile& f) { return f.reason == reason; }));
        if (n == 0) continue;
        // For 3 hidden and 604 links: "skipped 3 hidden, 604 links".
        text += text.empty() ? "skipped " : ", ";
        // That reason gets no number: "skipped the archive itself".
        if (reason != SkipReason::ArchiveItself) text += std::to_string(n) + " ";
        text += skipWord(reason, n);
    }
    return text;
}

}  // namespace tess
