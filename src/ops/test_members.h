#pragma once
// Testing the selected members: decrypting without writing and comparing the
// CRC-32 of the plaintext with the stored one.
#include "archive/document.h"
#include "ops/outcome.h"

namespace tess {

// Members of the archive as opened and members added since can both be tested.
OperationOutcome testSelected(ArchiveDocument& doc);

}  // namespace tess
