#pragma once
// The closing lines of a results window, so that a long list of member lines
// need not be read to know how an operation went.
#include <string>
#include <vector>

#include "ops/outcome.h"

namespace tess {

// "Summary: 3 passed, 1 failed, 2 skipped": members that passed, failed
// (wrong password, damaged, not readable or writable, unsafe name) and were
// skipped (not found, cancelled).
std::string testSummary(const OperationOutcome& outcome);
// "Summary: 3 extracted, 1 failed, 2 skipped": skipped members include those
// left alone because a file was in the way or the archive was not saved.
std::string extractSummary(const OperationOutcome& outcome);
// What a folder add passed over by policy: "skipped 3 hidden, 1 read-only,
// 604 links"; empty when nothing was.
std::string skippedSummary(const std::vector<SkippedFile>& skipped);
// The word for one reason, in the singular or plural as `count` asks.
const char* skipWord(SkipReason reason, std::size_t count);

}  // namespace tess
