#include "ops/size_scan.h"

#include <string>

#include "ops/mask_match.h"
#include "ops/operation_support.h"
#include "platform/dir_search.h"
#include "platform/paths.h"

namespace tess {

namespace {

constexpr std::string_view kSearching = "Searching.. ";
constexpr std::string_view kAllFiles = "*.*";

void showRunningTotal(ArchiveDocument& doc) {
    if (!doc.ui().hasStatusBar()) return;
    // " %d" after "Searching.. " leaves two blanks before the number.
    doc.ui().setStatusText(std::string(kSearching) + " " + std::to_string(doc.progress().total) + " bytes");
}

}  // namespace

void sizeOfSelectedMembers(ArchiveDocument& doc) {
    showStatus(doc, kSearching);
    OperationProgress& progress = doc.progress();
    progress.total = 0;
    progress.finished = 0;
    MemberList& rows = doc.members();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (!rows.isSelected(row)) continue;
        if (const EntryHeader* entry = doc.headers().find(rows.keyAt(row))) progress.total += entry->storedSize;
        showRunningTotal(doc);
        doc.ui().processPendingEvents();
    }
    restoreStatus(doc);
}

void sizeOfMatchingFiles(ArchiveDocument& doc, std::string_view pattern, std::string_view mask, bool recurse) {
    showStatus(doc, kSearching);
    const std::string directory = splitPath(pattern).directory;
    for (const DirEntry& entry : searchDirectory(pattern)) {
        if (entry.attributes == kAttrArchive) {
            if (maskMatch(entry.name, mask)) doc.progress().total += entry.size;
            showRunningTotal(doc);
            doc.ui().processPendingEvents();
        } else if (entry.attributes == kAttrDirectory && entry.name.front() != '.' && recurse) {
            sizeOfMatchingFiles(doc, directory + entry.name + kPathSeparator + std::string(kAllFiles), mask, recurse);
        }
    }
}

}  // namespace tess
