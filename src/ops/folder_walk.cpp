/*
 * Walks one folder's entries from searchDirectory, lets only files matching the mask through, and
 * drops entries the attribute rule excludes. Every outcome is reported through the FolderWalk
 * callbacks. Subfolders are walked depth first by calling this again with a "*.*" pattern, and a
 * false return from walk.file ends every level of the walk at once.
 */
#include "ops/folder_walk.h"

#include "ops/mask_match.h"
#include "platform/paths.h"

namespace tess {

namespace {
constexpr std::string_view kAllFiles = "*.*";
}  // namespace

std::optional<SkipReason> skipReason(const DirEntry& entry, bool allFiles) {
    // System entries are refused even with allFiles: a link reports Link and anything else
    // Special. Hidden and read-only are checked only without allFiles.
    if ((entry.attributes & kAttrSystem) != 0) return entry.link ? SkipReason::Link : SkipReason::Special;
    if (allFiles) return std::nullopt;
    if ((entry.attributes & kAttrHidden) != 0) return SkipReason::Hidden;
    if ((entry.attributes & kAttrReadOnly) != 0) return SkipReason::ReadOnly;
    return std::nullopt;
}

bool walkFolder(std::string_view pattern, const FolderWalk& walk) {
    const std::string directory = splitPath(pattern).directory;
    int error = 0;
    const std::vector<DirEntry> entries = searchDirectory(pattern, &error);
    // The error is reported, but whatever entries the search did return are still walked.
    if (error != 0 && walk.unreadable) walk.unreadable(directory, error);
    for (const DirEntry& entry : entries) {
        const bool folder = (entry.attributes & kAttrDirectory) != 0;
        if (folder && !walk.recurse) {
            if (walk.notEntered && !skipReason(entry, walk.allFiles)) walk.notEntered(directory + entry.name);
            continue;
        }
        // The mask filters files only, so with mask "*.txt" a folder named docs is still entered.
        if (!folder && !maskMatch(entry.name, walk.mask)) continue;
        if (const std::optional<SkipReason> reason = skipReason(entry, walk.allFiles)) {
            if (walk.skipped) walk.skipped(directory + entry.name, *reason);
            continue;
        }
        if (!folder) {
            if (!walk.file(directory, entry)) return false;
        } else if (!walkFolder(directory + entry.name + kPathSeparator + std::string(kAllFiles), walk)) {
            return false;
        }
    }
    return true;
}

}  // namespace tess
