#include "ops/extract.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ops/directory_chain.h"
#include "ops/member_names.h"
#include "ops/operation_support.h"
#include "ops/size_scan.h"
#include "platform/leftovers.h"
#include "platform/output_place.h"
#include "platform/paths.h"

namespace tess {

namespace {

constexpr std::string_view kInvalidPassword = " invalid password\r\n";
constexpr std::string_view kDidNotOverwrite = " already exists. Did not overwrite\r\n";
constexpr std::string_view kCouldNotBeOpened = "could not be opened\r\n";  // no blank before "could"
constexpr std::string_view kFailedIntegrity = " failed integrity test";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kNotSaved = " not extracted. Archive not saved\r\n";
constexpr std::string_view kUnsafeName = " unsafe name, not extracted\r\n";
constexpr const char* kViewFolderName = "view";

// Where one member goes: the path shown in result lines and the folder handle
// and name through which it is written.
struct Target {
    std::string outputPath;
    std::string name;
    PlaceStatus status = PlaceStatus::Unavailable;
    int folder = -1;  // owned by the FolderCache
};

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out.push_back(kPathSeparator);
        out += part;
    }
    return out;
}

// The folder the previous member went to: members of one folder usually follow
// each other, and walking the chain again for each would cost a few system
// calls per folder level and member.
struct FolderCache {
    std::vector<std::string> folders;
    OutputPlace place;

    PlaceStatus enter(int base, std::vector<std::string> wanted) {
        if (place.status != PlaceStatus::Ready || wanted != folders) {
            place = enterFolders(base, wanted);
            folders = std::move(wanted);
        }
        return place.status;
    }
};

// With "Use folder names" the key's folders are recreated below the
// destination: "\DOCS\A.TXT" goes to DOCS/A.TXT, and a key stored without a
// path ("A.TXT") to the destination itself, first letter and all.
Target locate(const std::string& destination, int destinationFd, FolderCache& cache,
              const std::vector<std::string>& parts, bool useFolderNames) {
    Target target;
    target.name = parts.back();
    std::vector<std::string> folders;
    if (useFolderNames) folders.assign(parts.begin(), parts.end() - 1);
    target.outputPath = destination + (useFolderNames ? joined(parts) : target.name);
    target.status = cache.enter(destinationFd, std::move(folders));
    target.folder = cache.place.folder.get();
    // A link where the file would go could point anywhere.
    if (target.status == PlaceStatus::Ready && existingEntry(target.folder, target.name) == ExistingEntry::Link)
        target.status = PlaceStatus::Unsafe;
    return target;
}

// Decrypts into a new file. The output stays even when its CRC-32 differs.
std::string_view writeNewFile(ArchiveDocument& doc, const EntryHeader& entry, Target& target) {
    std::FILE* out = target.status == PlaceStatus::Ready ? createNewFile(target.folder, target.name) : nullptr;
    if (out == nullptr) return kCouldNotBeOpened;
    const std::uint32_t crc = decryptMemberInto(doc, entry, doc.archiveFile(), out);
    std::fclose(out);
    return crc == entry.crc32 ? std::string_view() : kFailedIntegrity;
}

// Replaces an existing file only once the new content proved intact: it is
// decrypted into a temporary file beside the old one and renamed over it, so
// a wrong password or a damaged member leaves the old file as it was.
std::string_view replaceFile(ArchiveDocument& doc, const EntryHeader& entry, Target& target, ExistingEntry existing) {
    const int folder = target.folder;
    if (existing == ExistingEntry::File && !fileWritable(folder, target.name)) return kCouldNotBeOpened;
    std::optional<TempFile> temp = createTempBeside(folder);
    if (!temp) return kCouldNotBeOpened;
    const std::uint32_t crc = decryptMemberInto(doc, entry, doc.archiveFile(), temp->file);
    const bool written = std::fflush(temp->file) == 0 && std::ferror(temp->file) == 0;
    const bool closed = std::fclose(temp->file) == 0;
    if (crc != entry.crc32) {
        removeFile(folder, temp->name);
        return kFailedIntegrity;
    }
    if (!written || !closed) {
        removeFile(folder, temp->name);
        return kCouldNotBeOpened;
    }
    return replaceWithTemp(folder, temp->name, target.name) ? std::string_view() : kCouldNotBeOpened;
}

class Extraction {
public:
    explicit Extraction(ArchiveDocument& doc) : doc_(doc), record_(doc.extractRecord()) {
        destination_ = record_.folder;
        destinationFd_ = openFolder(destination_);
        // Recreating folders starts with the destination itself when it is missing.
        if (!destinationFd_.valid() && record_.useFolderNames != 0 && makeDirectoryChain(destination_))
            destinationFd_ = openFolder(destination_);
        sweepStalePartials(destinationFd_.get());  // partial files of interrupted extractions
    }

    void member(const std::string& key) {
        const std::optional<std::vector<std::string>> parts = safeKeyParts(key);
        if (!parts) return fail(key + std::string(kUnsafeName));
        Target target = locate(destination_, destinationFd_.get(), folders_, *parts, record_.useFolderNames != 0);
        if (target.status == PlaceStatus::Unsafe) return fail(key + std::string(kUnsafeName));

        doc_.progressWindow().setItemText("decrypting: " + key);
        if (const std::optional<EntryHeader> entry = doc_.findInSaved(key)) {
            if (!passwordOpens(doc_, *entry)) return fail(target.outputPath + std::string(kInvalidPassword));
            const ExistingEntry existing =
                target.status == PlaceStatus::Ready ? existingEntry(target.folder, target.name) : ExistingEntry::None;
            const bool exists = existing == ExistingEntry::File || existing == ExistingEntry::Other;
            if (exists && record_.overwrite == 0) return fail(target.outputPath + std::string(kDidNotOverwrite));
            const std::string_view problem =
                exists ? replaceFile(doc_, *entry, target, existing) : writeNewFile(doc_, *entry, target);
            if (problem == kFailedIntegrity) {
                doc_.progressWindow().setItemText(target.outputPath + std::string(kFailedIntegrity));
                return fail(target.outputPath + std::string(kFailedIntegrity) + std::string(kLineEnd));
            }
            if (!problem.empty()) return fail(target.outputPath + std::string(problem));
            ++outcome.succeeded;
        } else if (const std::optional<EntryHeader> pending = doc_.findInPending(key)) {
            doc_.progress().finished += pending->storedSize;
            fail(key + std::string(kNotSaved));
        }
    }

    std::string results;
    OperationOutcome outcome;

private:
    void fail(std::string line) {
        results += line;
        ++outcome.failed;
    }

    ArchiveDocument& doc_;
    const ExtractRecord& record_;
    std::string destination_;
    UniqueFd destinationFd_;
    FolderCache folders_;
};

}  // namespace

OperationOutcome extractSelected(ArchiveDocument& doc) {
    OperationOutcome outcome;
    std::string results;
    doc.progress().reset();
    sizeOfSelectedMembers(doc);
    if (doc.setUpKeys(KeyPurpose::ForExisting)) {
        if (!doc.ui().runExtractDialog(doc.extractRecord())) {
            doc.ui().messageBox("", "PATH NOT FOUND", MessageIcon::None);
        } else {
            doc.progressWindow().create();
            Extraction extraction(doc);
            const MemberList& rows = doc.members();
            for (std::size_t row = 0; row < rows.size(); ++row)
                if (rows.isSelected(row)) extraction.member(rows.keyAt(row));
            doc.progressWindow().destroy();
            outcome = extraction.outcome;
            outcome.ran = true;
            results = std::move(extraction.results);
        }
    }
    doc.keys().releaseDiamond2();
    restoreStatus(doc);
    doc.progress().reset();
    if (!results.empty()) doc.ui().showResults(results);
    return outcome;
}

bool extractForViewing(ArchiveDocument& doc, std::string_view keyText, std::string& outputPath) {
    const std::string key(keyText);
    doc.progress().reset();
    // Viewed members get a folder of their own, so that no member name can
    // land on one of the document's working files.
    const std::filesystem::path viewFolder = doc.workDir() / kViewFolderName;
    (void)mkdir(viewFolder.c_str(), 0700);
    if (!doc.setUpKeys(KeyPurpose::ForExisting)) return false;

    doc.progressWindow().create();
    auto failWith = [&](const std::string& text) {
        doc.progressWindow().destroy();
        doc.keys().releaseDiamond2();
        restoreStatus(doc);
        doc.progress().reset();
        doc.ui().showResults(text);
        return false;
    };
    const std::optional<std::vector<std::string>> parts = safeKeyParts(key);
    if (!parts) return failWith(key + std::string(kUnsafeName));
    const std::string path = withTrailingSeparator(viewFolder.string()) + parts->back();
    doc.progressWindow().setItemText("decrypting: " + key);

    if (const std::optional<EntryHeader> entry = doc.findInSaved(key)) {
        doc.progress().total = entry->storedSize;
        if (!passwordOpens(doc, *entry)) return failWith(path + std::string(kInvalidPassword));
        const UniqueFd folder = openFolder(viewFolder.string());
        std::FILE* out = folder.valid() ? createOrTruncateFile(folder.get(), parts->back()) : nullptr;
        if (out == nullptr) return failWith(path + std::string(kCouldNotBeOpened));
        const std::uint32_t crc = decryptMemberInto(doc, *entry, doc.archiveFile(), out);
        std::fclose(out);
        if (crc != entry->crc32) return failWith(path + std::string(kFailedIntegrity) + std::string(kLineEnd));
    } else if (const std::optional<EntryHeader> pending = doc.findInPending(key)) {
        doc.progress().finished += pending->storedSize;
        return failWith(key + std::string(kNotSaved));
    } else {
        doc.progressWindow().destroy();
        doc.keys().releaseDiamond2();
        return false;
    }

    doc.progressWindow().setItemText(path);
    doc.progressWindow().destroy();
    outputPath = path;
    doc.registerViewTempFile(path);
    doc.keys().releaseDiamond2();
    restoreStatus(doc);
    doc.progress().reset();
    return true;
}

}  // namespace tess
