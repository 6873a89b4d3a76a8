#include "ops/add.h"

#include <cstdio>
#include <string>
#include <unordered_set>

#include "archive/catalogue.h"
#include "ops/add_member.h"
#include "ops/document_job.h"
#include "ops/folder_walk.h"
#include "ops/jobs.h"
#include "ops/size_scan.h"
#include "platform/paths.h"

namespace tess {

namespace {

constexpr std::string_view kAllFiles = "*.*";
constexpr std::string_view kAlreadyExists = " already exists\r\n";
constexpr std::string_view kFatalCaption = "FATAL ERROR";

// The file is read in whole chunks of 64,512 bytes; a stream buffer would
// only split each chunk into two system calls.
std::FILE* openSource(const std::string& path) {
    std::FILE* source = std::fopen(path.c_str(), "rb");
    if (source != nullptr) std::setvbuf(source, nullptr, _IONBF, 0);
    return source;
}

// What both adds share: the settings of the members, the members written so
// far (handed to the lists in finish()) and the keys they took.
class AddJobBase : public DocumentJob {
protected:
    using DocumentJob::DocumentJob;

    // Front end's thread: password, then the cipher and digest every member
    // will get, and the lock key when names are scrambled. False ends the
    // operation (the archive and everything pending stay as they are).
    bool prepareKeys() {
        if (doc_.refuseChangeIfReadOnly()) return false;
        if (!setUpKeys(doc_, KeyPurpose::ForAdding)) return false;
        const int cipher = KeySet::chosenCipher(doc_.passwordRecord());
        if (cipher < 0) {
            doc_.ui().messageBox("unable to determine encryption type", kFatalCaption, MessageIcon::Error);
            return false;
        }
        const int hash = KeySet::chosenHash(doc_.passwordRecord());
        if (hash < 0) {
            doc_.ui().messageBox("Unable to determine hash", kFatalCaption, MessageIcon::Error);
            return false;
        }
        settings_.cipher = static_cast<unsigned>(cipher);
        settings_.hash = static_cast<unsigned>(hash);
        settings_.scramble = doc_.settings().record.scrambleNames();
        if (settings_.scramble) doc_.ensureLockKey();
        return true;
    }

    // A member of that key is saved, pending from before, or added by this job.
    bool taken(const std::string& key) const {
        return doc_.headers().find(key) != nullptr || ownKeys_.count(upperAscii(key)) != 0;
    }

    // Adds one file; false when a cancel request stopped it.
    bool add(const std::string& fullPath, const DirEntry& entry, const std::string& pathString, JobControl& control,
             std::string& line) {
        std::FILE* source = openSource(fullPath);
        if (source == nullptr) return true;  // unreadable files are skipped without a word
        AddedMember added = addOneFile(doc_, source, entry, fullPath, pathString, settings_, &control);
        if (added.cancelled) return false;
        if (!added.written) {
            line = added.key + std::string(kEntryNotWritten);
            outcome_.record(added.key, MemberResult::IoError, added.error);
            return true;
        }
        outcome_.record(added.key, MemberResult::Done);
        ownKeys_.insert(upperAscii(added.key));
        added_.push_back(std::move(added));
        return true;
    }

    void finishAdding() {
        for (const AddedMember& added : added_) recordAddedMember(doc_, added);
        doc_.keys().releaseDiamond2();
    }

    AddSettings settings_;
    std::vector<AddedMember> added_;
    // Folded, as the header list compares keys.
    std::unordered_set<std::string> ownKeys_;
};

class AddFolderJob final : public AddJobBase {
public:
    explicit AddFolderJob(ArchiveDocument& doc) : AddJobBase(doc) {}

    bool prepare() override {
        if (!prepareKeys()) return false;
        AddFilesRecord& record = doc_.addRecord();
        record.mask = std::string(kAllFiles);
        if (!doc_.ui().runAddFilesDialog(record)) return false;
        record_ = record;
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control) override {
        // No folder chosen ("Invalid Folder"): there is nothing to add, and
        // the bare pattern would search the current directory instead.
        if (record_.directory.empty()) return;
        const std::string pattern = withTrailingSeparator(record_.directory) + std::string(kAllFiles);
        const bool recurse = record_.recurse != 0;
        control.setTotal(sizeOfMatchingFiles(pattern, record_.mask, recurse, &control));
        control.setDone(0);
        bool stopped = control.cancelRequested();
        if (!stopped) {
            walkFolder(pattern, record_.mask, recurse, [&](const std::string& directory, const DirEntry& entry) {
                const std::string memberPath = memberPathFromDirectory(directory);
                const std::string key = memberPath + upperAscii(entry.name);
                if (control.cancelRequested()) return !(stopped = true);
                if (taken(key)) {
                    fail(key + std::string(kAlreadyExists), key, MemberResult::AlreadyExists);
                    return true;
                }
                const std::string pathString = record_.saveFolderInfo != 0 ? memberPath : std::string();
                if (const std::string_view refusal = addRefusal(doc_, entry, pathString); !refusal.empty()) {
                    const std::string shown = pathString + upperAscii(entry.name);
                    fail(shown + std::string(refusal), shown, MemberResult::Refused);
                    return true;
                }
                std::string line;
                if (!add(directory + entry.name, entry, pathString, control, line)) return !(stopped = true);
                outcome_.results += line;
                return true;
            });
        }
        if (stopped) noteCancelled();
    }

    void finish() override {
        finishAdding();
        doc_.ui().memberListChanged();
        doc_.refreshStatus();
        showDeferred();
        if (!outcome_.results.empty()) doc_.ui().showResults(outcome_.results);
    }

private:
    AddFilesRecord record_;
};

// Files named one by one: each problem gets its own results window, and with
// scrambled names each added member's stored name is shown, in the order
// they happened.
class AddFilesJob final : public AddJobBase {
public:
    AddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths) : AddJobBase(doc), paths_(std::move(paths)) {}

    bool prepare() override {
        if (!prepareKeys()) return false;
        doc_.addRecord().mask = std::string(kAllFiles);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control) override {
        std::vector<std::pair<SplitPath, std::vector<DirEntry>>> found;
        std::uint64_t total = 0;
        for (const std::string& path : paths_) {
            found.emplace_back(splitPath(path), searchDirectory(path));
            for (const DirEntry& entry : found.back().second)
                if (entry.attributes == kAttrArchive) total += entry.size;
        }
        control.setTotal(total);
        for (const auto& [split, entries] : found) {
            const std::string memberPath = memberPathFromDirectory(split.directory);
            // The duplicate test looks up the path as given, wildcards and all.
            const std::string givenKey = memberPath + upperAscii(split.name);
            for (const DirEntry& entry : entries) {
                if (entry.attributes != kAttrArchive) continue;
                if (control.cancelRequested()) return cancelled();
                if (taken(givenKey)) {
                    show(Shown::Results, givenKey + std::string(kAlreadyExists));
                    outcome_.record(givenKey, MemberResult::AlreadyExists);
                    continue;
                }
                if (const std::string_view refusal = addRefusal(doc_, entry, memberPath); !refusal.empty()) {
                    const std::string shown = memberPath + upperAscii(entry.name);
                    show(Shown::Results, shown + std::string(refusal));
                    outcome_.record(shown, MemberResult::Refused);
                    continue;
                }
                std::string line;
                const std::size_t before = added_.size();
                if (!add(split.directory + entry.name, entry, memberPath, control, line)) return cancelled();
                if (added_.size() > before && settings_.scramble) show(Shown::Message, added_.back().storedName);
                if (!line.empty()) show(Shown::Results, line);
            }
        }
    }

    void finish() override {
        for (const auto& [kind, text] : shown_) {
            if (kind == Shown::Results)
                doc_.ui().showResults(text);
            else
                doc_.ui().messageBox(text, kApplicationName, MessageIcon::None);
        }
        finishAdding();
        doc_.ui().memberListChanged();
        doc_.refreshStatus();
        showDeferred();
        if (outcome_.cancelled) doc_.ui().showResults(kCancelledLine);
    }

private:
    enum class Shown { Results, Message };
    void show(Shown kind, std::string text) {
        if (kind == Shown::Results) outcome_.results += text;
        shown_.emplace_back(kind, std::move(text));
    }
    void cancelled() { noteCancelled(); }

    std::vector<std::string> paths_;
    std::vector<std::pair<Shown, std::string>> shown_;
};

}  // namespace

std::unique_ptr<Job> makeAddFolderJob(ArchiveDocument& doc) { return std::make_unique<AddFolderJob>(doc); }

std::unique_ptr<Job> makeAddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths) {
    return std::make_unique<AddFilesJob>(doc, std::move(paths));
}

OperationOutcome addDroppedFile(ArchiveDocument& doc, std::string_view path, JobControl* control) {
    AddFilesJob job(doc, {std::string(path)});
    return runInline(doc, job, control);
}

OperationOutcome addFromFolder(ArchiveDocument& doc, JobControl* control) {
    AddFolderJob job(doc);
    return runInline(doc, job, control);
}

}  // namespace tess
