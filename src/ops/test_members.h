#pragma once
// Testing the selected members: decrypting without writing and comparing the
// CRC-32 of the plaintext with the stored one.
#include "archive/document.h"
#include "ops/outcome.h"
#include "platform/job_control.h"

namespace tess {

// Members of the archive as opened and members added since can both be
// tested. Runs the test job (makeTestJob) inline; progress and cancel go
// through `control` when one is given.
OperationOutcome testSelected(ArchiveDocument& doc, JobControl* control = nullptr);

}  // namespace tess
