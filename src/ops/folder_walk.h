#pragma once
// The one walk through a folder that adding and its size scan share: the
// plain files matching a mask, then (with recurse) the plain folders not
// beginning with ".", depth first in directory order.
#include <functional>
#include <string>
#include <string_view>

#include "platform/dir_search.h"

namespace tess {

// Calls `file(directory, entry)` for each plain file (attribute word exactly
// 0x20) below `pattern` ("folder/*.*") whose name matches `mask`;
// `directory` ends with the path separator. Stops early when `file` returns
// false.
bool walkFolder(std::string_view pattern, std::string_view mask, bool recurse,
                const std::function<bool(const std::string& directory, const DirEntry& entry)>& file);

}  // namespace tess
