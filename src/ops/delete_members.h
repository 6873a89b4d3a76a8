#pragma once
// Deleting the selected members: the rows and header-list items go at once,
// the member data when the archive is next saved.
#include "archive/document.h"
#include "ops/outcome.h"
#include "platform/job_control.h"

namespace tess {

// A member is deleted only when the operation's password opens it; members
// added since the archive was opened are left alone. Runs the delete job
// (makeDeleteJob) inline.
OperationOutcome deleteSelected(ArchiveDocument& doc, JobControl* control = nullptr);

}  // namespace tess
