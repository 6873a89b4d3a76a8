#pragma once
// The jobs run to their end on the calling thread, one call each, as the
// tests drive them (the front ends start jobs through ops/jobs.h and run them
// through runJobInline or the desktop program's runner). Each runs its job
// with `control`, or with a control of its own when none is given.
#include <cstdio>
#include <string>
#include <string_view>

#include "archive/document.h"
#include "ops/add_member.h"
#include "ops/jobs.h"
#include "ops/outcome.h"
#include "platform/job_control.h"

namespace tess {

// The add-files job on one path (its last component may hold wildcards): a
// member that already exists is reported at once in its own results window.
OperationOutcome addDroppedFile(ArchiveDocument& doc, std::string_view path, JobControl* control = nullptr);
// The add-folder job: password, the Add Files dialog, then the folder walk.
OperationOutcome addFromFolder(ArchiveDocument& doc, JobControl* control = nullptr);
// The extract job on the selected rows (the Extract dialog asks where).
OperationOutcome extractSelected(ArchiveDocument& doc, JobControl* control = nullptr);
// The view job on the member of the first row whose key is `key`: true when
// it was written intact, `outputPath` then naming the file.
bool extractForViewing(ArchiveDocument& doc, std::string_view key, std::string& outputPath,
                       JobControl* control = nullptr);
// The test and delete jobs on the selected rows.
OperationOutcome testSelected(ArchiveDocument& doc, JobControl* control = nullptr);
OperationOutcome deleteSelected(ArchiveDocument& doc, JobControl* control = nullptr);

// The member of the first row whose key is exactly `key` (no entry when no
// row has it).
MemberEntry memberOfRowKey(const ArchiveDocument& doc, std::string_view key);

// One file, already open for reading, added as a member by the one-at-a-time
// path: encrypted from where `source` stands (closed here) to the end of the
// data working file, its entry to the pending catalogue. When its data or its
// entry cannot be written completely, or a cancel request stops it, the data
// working file is cut back and nothing records it.
AddedMember addOneFile(ArchiveDocument& doc, std::FILE* source, const DirEntry& found, std::string_view fullPath,
                       std::string_view pathString, const AddSettings& settings, JobControl* control);

}  // namespace tess
