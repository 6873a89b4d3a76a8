#pragma once
// The one walk through a folder that adding and its size scan share: the
// plain files matching a mask, then (with recurse) the plain folders not
// beginning with ".", depth first in directory order.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ops/outcome.h"
#include "platform/dir_search.h"

namespace tess {

struct FolderWalk {
    std::string_view mask = "*.*";
    bool recurse = false;
    // Also hidden and read-only files, and hidden folders (never links or
    // special files).
    bool allFiles = false;
    // Each file to add (`directory` ends with the path separator). Returning
    // false stops the walk.
    std::function<bool(const std::string& directory, const DirEntry& entry)> file;
    // A folder whose entries could not all be read (it could not be opened,
    // its path is too long, an entry could not be examined), with the errno.
    std::function<void(const std::string& folder, int error)> unreadable;
    // A file (or, with recurse, a folder) matching the mask that the
    // attribute rule leaves out.
    std::function<void(const std::string& path, SkipReason reason)> skipped;
    // Without recurse: a folder that recurse would have entered.
    std::function<void(const std::string& path)> notEntered;
};

// Walks `pattern` ("folder/*.*"). False when `walk.file` stopped it.
bool walkFolder(std::string_view pattern, const FolderWalk& walk);

// Why the attribute rule leaves the entry out, if it does.
std::optional<SkipReason> skipReason(const DirEntry& entry, bool allFiles);

}  // namespace tess
