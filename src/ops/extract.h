#pragma once
// Reading members back to disk: the selected members to a chosen folder, or
// one member to the working directory so that it can be opened for viewing.
#include <string>
#include <string_view>

#include "archive/document.h"
#include "ops/outcome.h"
#include "platform/job_control.h"

namespace tess {

// Extracts the selected rows' members to the folder chosen in the Extract
// dialog. A member whose key could name a place outside that folder is refused.
// Runs the extract job (makeExtractJob) inline.
OperationOutcome extractSelected(ArchiveDocument& doc, JobControl* control = nullptr);

// Writes the member of the first row whose key is `key` to the viewing
// folder of the working directory. True when
// it was written intact; `outputPath` then holds the file's path. False after
// the reason has been shown in the results window (or after a cancel).
bool extractForViewing(ArchiveDocument& doc, std::string_view key, std::string& outputPath,
                       JobControl* control = nullptr);

}  // namespace tess
