#include "ops/folder_walk.h"

#include "ops/mask_match.h"
#include "platform/paths.h"

namespace tess {

namespace {
constexpr std::string_view kAllFiles = "*.*";
}  // namespace

bool walkFolder(std::string_view pattern, std::string_view mask, bool recurse,
                const std::function<bool(const std::string& directory, const DirEntry& entry)>& file) {
    const std::string directory = splitPath(pattern).directory;
    for (const DirEntry& entry : searchDirectory(pattern)) {
        if (entry.attributes == kAttrArchive) {
            if (maskMatch(entry.name, mask) && !file(directory, entry)) return false;
        } else if (entry.attributes == kAttrDirectory && entry.name.front() != '.' && recurse) {
            if (!walkFolder(directory + entry.name + kPathSeparator + std::string(kAllFiles), mask, recurse, file))
                return false;
        }
    }
    return true;
}

}  // namespace tess
