#include "ops/size_scan.h"

#include <string>

#include "ops/folder_walk.h"
#include "ops/operation_support.h"

namespace tess {

namespace {

constexpr std::string_view kSearching = "Searching.. ";

// " %d" after "Searching.. " leaves two blanks before the number.
std::string runningTotal(std::uint64_t total) {
    return std::string(kSearching) + " " + std::to_string(total) + " bytes";
}

}  // namespace

std::uint64_t sizeOfSelectedMembers(ArchiveDocument& doc) {
    showStatus(doc, kSearching);
    std::uint64_t total = 0;
    const MemberList& rows = doc.members();
    // The running total goes to the status bar after the first row, every
    // few thousand rows and after the last: once a row, a test of a million
    // members would spend seconds on texts no one sees before the next paint.
    constexpr std::size_t kShowEvery = 4096;
    std::size_t left = rows.selectedCount();
    rows.forEachSelected([&](std::size_t row) {
        if (const HeaderList::Item* entry = rows.at(row).entry) total += entry->header.storedSize;
        --left;
        if ((rows.selectedCount() - left) % kShowEvery == 1 || left == 0) showStatus(doc, runningTotal(total));
    });
    restoreStatus(doc);
    return total;
}

std::uint64_t sizeOfMatchingFiles(std::string_view pattern, std::string_view mask, bool recurse, JobControl* control,
                                  bool allFiles) {
    if (control) control->setItem(std::string(kSearching));
    std::uint64_t total = 0;
    FolderWalk walk;
    walk.mask = mask;
    walk.recurse = recurse;
    walk.allFiles = allFiles;
    walk.file = [&](const std::string&, const DirEntry& entry) {
        total += entry.size;
        if (control) control->setItem(runningTotal(total));
        return !(control && control->cancelRequested());
    };
    walkFolder(pattern, walk);
    return total;
}

}  // namespace tess
