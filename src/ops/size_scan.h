#pragma once
// The "Searching.. " passes that add up how many bytes an operation will
// process, so that its progress window can show a percentage.
#include <string_view>

#include "archive/document.h"

namespace tess {

// Sets the progress total to the stored sizes of the selected members and the
// finished count to 0.
void sizeOfSelectedMembers(ArchiveDocument& doc);

// Adds to the progress total the sizes of the plain files (attribute word
// exactly 0x20) below `pattern` ("folder/*.*") that match `mask`, descending
// into plain folders not beginning with "." when `recurse` is set.
void sizeOfMatchingFiles(ArchiveDocument& doc, std::string_view pattern, std::string_view mask, bool recurse);

}  // namespace tess
