#pragma once
// Runs one command of the command-line tool against an archive through the
// core's document and operations.
#include "cli/cli_options.h"

namespace tess::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitMemberFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitCancelled = 130;  // Ctrl-C or SIGTERM stopped the run (128 + SIGINT)

// The exit status: 0 when every member succeeded, 1 when any failed, 2 when
// the archive could not be opened or the request could not be carried out,
// 130 when a signal cancelled the run.
int runCommand(CliOptions options);

}  // namespace tess::cli
