#pragma once
// The "Searching.. " passes that add up how many bytes an operation will
// process, so that its progress can show a percentage.
#include <cstdint>
#include <string_view>

#include "archive/document.h"

namespace tess {

// The stored sizes of the selected members, summed on the front end's thread
// (the status bar shows the running total).
std::uint64_t sizeOfSelectedMembers(ArchiveDocument& doc);

// The sizes of the plain files (attribute word exactly 0x20) below `pattern`
// ("folder/*.*") that match `mask`, descending into plain folders not
// beginning with "." when `recurse` is set. For a worker: the running total
// goes to `control`'s item text ("Searching..  N bytes"). `allFiles` counts
// hidden and read-only files too, as the add does when asked to.
std::uint64_t sizeOfMatchingFiles(std::string_view pattern, std::string_view mask, bool recurse,
                                  JobControl* control = nullptr, bool allFiles = false);

}  // namespace tess
