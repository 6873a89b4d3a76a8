#pragma once
// Adding files to the open archive: files named one by one (a drop, the
// command line), or a folder chosen in the Add Files dialog.
#include <string_view>

#include "archive/document.h"
#include "ops/outcome.h"
#include "platform/job_control.h"

namespace tess {

// Adds the file at `path` (its last component may hold wildcards). A member
// that already exists is reported at once in its own results window. Runs
// the add-files job (makeAddFilesJob) inline.
OperationOutcome addDroppedFile(ArchiveDocument& doc, std::string_view path, JobControl* control = nullptr);

// Asks for the password and the folder, then adds the matching files, results
// collected in one window at the end. Runs the add-folder job inline.
OperationOutcome addFromFolder(ArchiveDocument& doc, JobControl* control = nullptr);

}  // namespace tess
