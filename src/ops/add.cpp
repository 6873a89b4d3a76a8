#include "ops/add.h"

#include <cstdio>
#include <string>

#include "archive/catalogue.h"
#include "ops/add_member.h"
#include "ops/mask_match.h"
#include "ops/operation_support.h"
#include "ops/size_scan.h"
#include "platform/dir_search.h"
#include "platform/paths.h"

namespace tess {

namespace {

constexpr std::string_view kAllFiles = "*.*";

// The file is read in whole chunks of 64,512 bytes; a stream buffer would
// only split each chunk into two system calls.
std::FILE* openSource(const std::string& path) {
    std::FILE* source = std::fopen(path.c_str(), "rb");
    if (source != nullptr) std::setvbuf(source, nullptr, _IONBF, 0);
    return source;
}
constexpr std::string_view kAlreadyExists = " already exists\r\n";

struct FolderWalk {
    ArchiveDocument& doc;
    std::string mask;
    bool recurse = false;
    bool saveFolderInfo = false;
    std::string results;
    OperationOutcome outcome;

    void walk(std::string_view pattern) {
        const std::string directory = splitPath(pattern).directory;
        const std::string memberPath = memberPathFromDirectory(directory);
        for (const DirEntry& entry : searchDirectory(pattern)) {
            if (entry.attributes == kAttrArchive && maskMatch(entry.name, mask)) {
                addFile(directory, memberPath, entry);
            } else if (entry.attributes == kAttrDirectory && entry.name.front() != '.' && recurse) {
                walk(directory + entry.name + kPathSeparator + std::string(kAllFiles));
            }
        }
    }

    void addFile(const std::string& directory, const std::string& memberPath, const DirEntry& entry) {
        const std::string fullPath = directory + entry.name;
        const std::string key = memberPath + upperAscii(entry.name);
        std::FILE* source = openSource(fullPath);
        if (source == nullptr) return;  // unreadable files are skipped without a word
        if (doc.headers().find(key) != nullptr) {
            results += key + std::string(kAlreadyExists);
            ++outcome.failed;
            std::fclose(source);
            return;
        }
        const std::string pathString = saveFolderInfo ? memberPath : std::string();
        if (const std::string_view refusal = addRefusal(doc, entry, pathString); !refusal.empty()) {
            results += pathString + upperAscii(entry.name) + std::string(refusal);
            ++outcome.failed;
            std::fclose(source);
            return;
        }
        const AddedMember added = addOneFile(doc, source, entry, fullPath, pathString);
        if (!added.written) {
            results += added.key + std::string(kEntryNotWritten);
            ++outcome.failed;
            return;
        }
        std::fflush(doc.pendingCatalogue());
        ++outcome.succeeded;
    }
};

}  // namespace

OperationOutcome addDroppedFile(ArchiveDocument& doc, std::string_view path) {
    OperationOutcome outcome;
    if (doc.refuseChangeIfReadOnly()) return outcome;
    doc.progress().reset();
    const SplitPath split = splitPath(path);
    if (!doc.setUpKeys(KeyPurpose::ForAdding)) return outcome;
    outcome.ran = true;

    doc.addRecord().mask = std::string(kAllFiles);
    doc.progressWindow().create();
    const std::string memberPath = memberPathFromDirectory(split.directory);
    // The duplicate test looks up the path as given, wildcards and all.
    const std::string givenKey = memberPath + upperAscii(split.name);
    for (const DirEntry& entry : searchDirectory(path)) {
        if (entry.attributes != kAttrArchive) continue;
        if (doc.headers().find(givenKey) != nullptr) {
            doc.progressWindow().destroy();
            doc.ui().showResults(givenKey + std::string(kAlreadyExists));
            ++outcome.failed;
            continue;
        }
        if (const std::string_view refusal = addRefusal(doc, entry, memberPath); !refusal.empty()) {
            doc.progressWindow().destroy();
            doc.ui().showResults(memberPath + upperAscii(entry.name) + std::string(refusal));
            ++outcome.failed;
            continue;
        }
        const std::string fullPath = split.directory + entry.name;
        std::FILE* source = openSource(fullPath);
        if (source == nullptr) continue;
        doc.progress().total = entry.size;
        const AddedMember added = addOneFile(doc, source, entry, fullPath, memberPath);
        if (added.written && doc.settings().record.scrambleNames())
            doc.ui().messageBox(added.storedName, kApplicationName, MessageIcon::None);
        doc.progressWindow().destroy();
        if (!added.written) {
            doc.ui().showResults(added.key + std::string(kEntryNotWritten));
            ++outcome.failed;
            continue;
        }
        ++outcome.succeeded;
    }
    doc.progressWindow().destroy();
    doc.ui().memberListChanged();
    doc.refreshStatus();
    doc.progress().reset();
    return outcome;
}

OperationOutcome addFromFolder(ArchiveDocument& doc) {
    FolderWalk walk{doc, {}, false, false, {}, {}};
    if (doc.refuseChangeIfReadOnly()) return walk.outcome;
    doc.progress().reset();
    AddFilesRecord& record = doc.addRecord();
    if (doc.setUpKeys(KeyPurpose::ForAdding)) {
        record.mask = std::string(kAllFiles);
        if (doc.ui().runAddFilesDialog(record)) {
            walk.outcome.ran = true;
            doc.progressWindow().create();
            doc.addingInProgress = true;
            // No folder chosen ("Invalid Folder"): there is nothing to add, and
            // the bare pattern would search the current directory instead.
            if (!record.directory.empty()) {
                const std::string pattern = withTrailingSeparator(record.directory) + std::string(kAllFiles);
                walk.mask = record.mask;
                walk.recurse = record.recurse != 0;
                walk.saveFolderInfo = record.saveFolderInfo != 0;
                sizeOfMatchingFiles(doc, pattern, walk.mask, walk.recurse);
                walk.walk(pattern);
            }
        }
    }
    doc.progressWindow().destroy();
    doc.addingInProgress = false;
    doc.ui().memberListChanged();
    doc.refreshStatus();
    if (!walk.results.empty()) doc.ui().showResults(walk.results);
    doc.keys().releaseDiamond2();
    doc.progress().reset();
    return walk.outcome;
}

}  // namespace tess
