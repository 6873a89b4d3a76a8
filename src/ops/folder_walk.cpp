#include "ops/folder_walk.h"

#include "ops/mask_match.h"
#include "platform/paths.h"

namespace tess {

namespace {
constexpr std::string_view kAllFiles = "*.*";
}  // namespace

std::optional<SkipReason> skipReason(const DirEntry& entry, bool allFiles) {
    if ((entry.attributes & kAttrSystem) != 0) return entry.link ? SkipReason::Link : SkipReason::Special;
    if (allFiles) return std::nullopt;
    if ((entry.attributes & kAttrHidden) != 0) return SkipReason::Hidden;
    if ((entry.attributes & kAttrReadOnly) != 0) return SkipReason::ReadOnly;
    return std::nullopt;
}

const char* skipWord(SkipReason reason, std::size_t count) {
    switch (reason) {
        case SkipReason::Hidden:
            return "hidden";
        case SkipReason::ReadOnly:
            return "read-only";
        case SkipReason::Link:
            return count == 1 ? "link" : "links";
        case SkipReason::Special:
            return count == 1 ? "special file" : "special files";
        case SkipReason::ArchiveItself:
            return "the archive itself";
    }
    return "";
}

std::string skippedSummary(const std::vector<SkippedFile>& skipped) {
    constexpr SkipReason kOrder[] = {SkipReason::Hidden, SkipReason::ReadOnly, SkipReason::Link, SkipReason::Special,
                                     SkipReason::ArchiveItself};
    std::string summary;
    for (const SkipReason reason : kOrder) {
        std::size_t count = 0;
        for (const SkippedFile& file : skipped) count += file.reason == reason ? 1 : 0;
        if (count == 0) continue;
        summary += summary.empty() ? "skipped " : ", ";
        if (reason != SkipReason::ArchiveItself) summary += std::to_string(count) + " ";
        summary += skipWord(reason, count);
    }
    return summary;
}

bool walkFolder(std::string_view pattern, const FolderWalk& walk) {
    const std::string directory = splitPath(pattern).directory;
    int error = 0;
    const std::vector<DirEntry> entries = searchDirectory(pattern, &error);
    if (error != 0 && walk.unreadable) walk.unreadable(directory, error);
    for (const DirEntry& entry : entries) {
        const bool folder = (entry.attributes & kAttrDirectory) != 0;
        if (folder && !walk.recurse) {
            if (walk.notEntered && !skipReason(entry, walk.allFiles)) walk.notEntered(directory + entry.name);
            continue;
        }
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
