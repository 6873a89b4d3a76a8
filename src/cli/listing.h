#pragma once
// The member list as text: the list view's columns and the status summary.
#include <string>

#include "archive/document.h"

namespace tess::cli {

// One line per row in list order (newest first), under a heading line, then
// the status summary. `extended` adds the Crypt and Flags columns.
std::string formatListing(ArchiveDocument& doc, bool extended);

}  // namespace tess::cli
