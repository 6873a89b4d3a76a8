#pragma once
// Adding files to the open archive: one dropped file, or a folder chosen in
// the Add Files dialog.
#include <string_view>

#include "archive/document.h"
#include "ops/outcome.h"

namespace tess {

// Adds the file at `path` (its last component may hold wildcards). A member
// that already exists is reported at once in its own results window.
OperationOutcome addDroppedFile(ArchiveDocument& doc, std::string_view path);

// Asks for the password and the folder, then adds the matching files, results
// collected in one window at the end.
OperationOutcome addFromFolder(ArchiveDocument& doc);

}  // namespace tess
