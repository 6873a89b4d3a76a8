#include "ops/add.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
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
    AddJobBase(ArchiveDocument& doc, SameKey sameKey) : DocumentJob(doc), sameKey_(sameKey) {}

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

    enum class Taken { No, Yes, Replaceable };
    // Whether `key`, the key the file would be stored under, is held by a
    // member that is saved, pending from before, or added by this job (letter
    // case ignored, as the header list compares). Only saved members can be
    // replaced: an entry added since the open cannot be taken back out of the
    // pending catalogue.
    Taken taken(const std::string& key) {
        if (ownKeys_.count(upperAscii(key)) != 0) return Taken::Yes;
        if (doc_.headers().find(key) == nullptr) return Taken::No;
        if (sameKey_ != SameKey::Replace) return Taken::Yes;
        const Result<std::optional<EntryHeader>> pending = doc_.lookUpPending(key);
        if (!pending || *pending) return Taken::Yes;
        return Taken::Replaceable;
    }

    // Refuses a taken key with its result line (`show` puts the line where
    // the job shows it); true when the file may be added, `replacing` then
    // says whether it replaces saved members.
    template <class Show>
    bool mayAdd(const std::string& key, bool& replacing, Show&& show) {
        const Taken state = taken(key);
        replacing = state == Taken::Replaceable;
        if (state != Taken::Yes) return true;
        show(key + std::string(kAlreadyExists));
        outcome_.record(key, MemberResult::AlreadyExists);
        return false;
    }

    // The device and inode of the archive and of the files in the working
    // directory, which a walk over their folder must not add into themselves.
    void noteOwnFiles() {
        struct stat st {};
        if (doc_.archiveFile() != nullptr && ::fstat(::fileno(doc_.archiveFile()), &st) == 0)
            ownFiles_.emplace_back(st.st_dev, st.st_ino);
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(doc_.workDir(), ec))
            if (::lstat(entry.path().c_str(), &st) == 0) ownFiles_.emplace_back(st.st_dev, st.st_ino);
    }
    bool isOwnFile(std::FILE* source) const {
        struct stat st {};
        if (::fstat(::fileno(source), &st) != 0) return false;
        return std::find(ownFiles_.begin(), ownFiles_.end(), std::pair(st.st_dev, st.st_ino)) != ownFiles_.end();
    }

    // A file or folder that could not be read: a result line with the
    // system's reason, and an outcome that counts as failed.
    void unreadable(const std::string& path, int error, std::string& line) {
        line = path + std::string(kCouldNotBeRead) + " (" + std::strerror(error) + ")\r\n";
        outcome_.record(path, MemberResult::IoError, error);
    }

    // Adds one file; false when a cancel request stopped it. `replacing`: the
    // saved members of its key go when it is added.
    bool add(const std::string& fullPath, const DirEntry& entry, const std::string& pathString, JobControl& control,
             std::string& line, bool replacing = false) {
        std::FILE* source = openSource(fullPath);
        if (source == nullptr) {
            unreadable(fullPath, errno ? errno : EIO, line);
            return true;
        }
        if (isOwnFile(source)) {
            std::fclose(source);
            outcome_.skipped.push_back({fullPath, SkipReason::ArchiveItself});
            return true;
        }
        AddedMember added = addOneFile(doc_, source, entry, fullPath, pathString, settings_, &control);
        if (added.cancelled) return false;
        if (added.readError != 0) {
            unreadable(fullPath, added.readError, line);
            return true;
        }
        if (!added.written) {
            line = added.key + std::string(kEntryNotWritten);
            outcome_.record(added.key, MemberResult::IoError, added.error);
            return true;
        }
        outcome_.record(added.key, MemberResult::Done);
        ownKeys_.insert(upperAscii(added.key));
        if (replacing) replaced_.push_back(upperAscii(added.key));
        added_.push_back(std::move(added));
        return true;
    }

    void finishAdding() {
        // The replaced members go first: the new ones share their keys.
        dropReplaced();
        for (const AddedMember& added : added_) recordAddedMember(doc_, added);
        doc_.keys().releaseDiamond2();
    }

    // The saved members whose keys new members took go as a delete would take
    // them: out of the rows and the header list, their exact keys into the
    // delete list, so the save leaves them out.
    void dropReplaced() {
        if (replaced_.empty()) return;
        const std::unordered_set<std::string> replaced(replaced_.begin(), replaced_.end());
        MemberList& rows = doc_.members();
        std::vector<bool> remove(rows.size(), false);
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const std::string& key = rows.keyAt(row);
            if (replaced.count(upperAscii(key)) == 0) continue;
            remove[row] = true;
            if (!doc_.deleted().contains(key)) doc_.deleted().append(key);
            doc_.headers().remove(key);
        }
        rows.removeMarked(remove);
        doc_.setModified();
    }

    SameKey sameKey_;

    AddSettings settings_;
    std::vector<AddedMember> added_;
    // Folded, as the header list compares keys.
    std::unordered_set<std::string> ownKeys_;
    std::vector<std::pair<dev_t, ino_t>> ownFiles_;
    std::vector<std::string> replaced_;  // folded keys of members that replaced saved ones
};

class AddFolderJob final : public AddJobBase {
public:
    AddFolderJob(ArchiveDocument& doc, AddOptions options)
        : AddJobBase(doc, options.sameKey), options_(std::move(options)) {}

    bool prepare() override {
        if (!prepareKeys()) return false;
        AddFilesRecord& record = doc_.addRecord();
        record.mask = std::string(kAllFiles);
        if (!doc_.ui().runAddFilesDialog(record)) return false;
        record_ = record;
        noteOwnFiles();
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control) override {
        // No folder chosen ("Invalid Folder"): there is nothing to add, and
        // the bare pattern would search the current directory instead.
        if (record_.directory.empty()) return;
        const std::string pattern = withTrailingSeparator(record_.directory) + std::string(kAllFiles);
        const bool recurse = record_.recurse != 0;
        control.setTotal(sizeOfMatchingFiles(pattern, record_.mask, recurse, &control, options_.allFiles));
        control.setDone(0);
        bool stopped = control.cancelRequested();
        const std::string top = withTrailingSeparator(record_.directory);
        FolderWalk walk;
        walk.mask = record_.mask;
        walk.recurse = recurse;
        walk.allFiles = options_.allFiles;
        walk.unreadable = [&](const std::string& folder, int error) {
            std::string line;
            unreadable(folder, error, line);
            outcome_.results += line;
        };
        walk.skipped = [&](const std::string& path, SkipReason reason) { outcome_.skipped.push_back({path, reason}); };
        if (!stopped) {
            walk.file = [&](const std::string& directory, const DirEntry& entry) {
                const std::string pathString =
                    record_.saveFolderInfo != 0 ? storedFolder(top, directory) : std::string();
                // The key the member would be stored under: without folder
                // names, files of one name in different folders share it.
                const std::string key = pathString + upperAscii(entry.name);
                if (control.cancelRequested()) return !(stopped = true);
                bool replacing = false;
                if (!mayAdd(key, replacing, [this](const std::string& text) { outcome_.results += text; })) return true;
                if (const std::string_view refusal = addRefusal(doc_, entry, pathString); !refusal.empty()) {
                    fail(key + std::string(refusal), key, MemberResult::Refused);
                    return true;
                }
                std::string line;
                if (!add(directory + entry.name, entry, pathString, control, line, replacing)) return !(stopped = true);
                outcome_.results += line;
                return true;
            };
            walkFolder(pattern, walk);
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
    // The member path of the files in `directory`, a folder at or below `top`
    // (the chosen folder): its whole path, or the chosen folder's path string
    // followed by the folders below it.
    std::string storedFolder(const std::string& top, const std::string& directory) const {
        if (options_.folderPathString.empty() || directory.compare(0, top.size(), top) != 0)
            return memberPathFromDirectory(directory);
        const std::string below = memberPathFromDirectory(directory.substr(top.size()));
        return options_.folderPathString + below.substr(1);
    }

    AddOptions options_;
    AddFilesRecord record_;
};

// Files named one by one: each problem gets its own results window, and with
// scrambled names each added member's stored name is shown, in the order
// they happened.
class AddFilesJob final : public AddJobBase {
public:
    AddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths, AddOptions options)
        : AddJobBase(doc, options.sameKey), paths_(std::move(paths)), options_(std::move(options)) {}

    bool prepare() override {
        if (!prepareKeys()) return false;
        doc_.addRecord().mask = std::string(kAllFiles);
        noteOwnFiles();
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control) override {
        std::vector<std::pair<SplitPath, std::vector<DirEntry>>> found;
        std::uint64_t total = 0;
        for (const std::string& path : paths_) {
            found.emplace_back(splitPath(path), searchDirectory(path));
            for (const DirEntry& entry : found.back().second)
                if (addable(entry)) total += entry.size;
        }
        control.setTotal(total);
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto& [split, entries] = found[i];
            const std::string memberPath =
                i < options_.pathStrings.size() ? options_.pathStrings[i] : memberPathFromDirectory(split.directory);
            for (const DirEntry& entry : entries) {
                if (!addable(entry)) continue;
                if (control.cancelRequested()) return cancelled();
                // The key each file found would be stored under (a wildcard
                // in the path given matches no key).
                const std::string key = memberPath + upperAscii(entry.name);
                bool replacing = false;
                if (!mayAdd(key, replacing, [this](const std::string& text) { show(Shown::Results, text); })) continue;
                if (const std::string_view refusal = addRefusal(doc_, entry, memberPath); !refusal.empty()) {
                    show(Shown::Results, key + std::string(refusal));
                    outcome_.record(key, MemberResult::Refused);
                    continue;
                }
                std::string line;
                const std::size_t before = added_.size();
                if (!add(split.directory + entry.name, entry, memberPath, control, line, replacing)) return cancelled();
                if (added_.size() > before && settings_.scramble && options_.showStoredNames)
                    show(Shown::Message, added_.back().storedName);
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
    // A plain file that is neither read-only nor hidden, or either of those when
    // all files were asked for.
    bool addable(const DirEntry& entry) const {
        return (entry.attributes & (kAttrDirectory | kAttrSystem)) == 0 && !skipReason(entry, options_.allFiles);
    }

    std::vector<std::string> paths_;
    AddOptions options_;
    std::vector<std::pair<Shown, std::string>> shown_;
};

}  // namespace

std::unique_ptr<Job> makeAddFolderJob(ArchiveDocument& doc, AddOptions options) {
    return std::make_unique<AddFolderJob>(doc, std::move(options));
}

std::unique_ptr<Job> makeAddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths, AddOptions options) {
    return std::make_unique<AddFilesJob>(doc, std::move(paths), std::move(options));
}

OperationOutcome addDroppedFile(ArchiveDocument& doc, std::string_view path, JobControl* control) {
    AddFilesJob job(doc, {std::string(path)}, {});
    return runInline(doc, job, control);
}

OperationOutcome addFromFolder(ArchiveDocument& doc, JobControl* control) {
    AddFolderJob job(doc, {});
    return runInline(doc, job, control);
}

}  // namespace tess
