#include "ops/add.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archive/catalogue.h"
#include "ops/add_member.h"
#include "ops/document_job.h"
#include "ops/folder_walk.h"
#include "ops/jobs.h"
#include "ops/member_pool.h"
#include "ops/size_scan.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/positional_io.h"

namespace tess {

namespace {

constexpr std::string_view kAllFiles = "*.*";
constexpr std::string_view kAlreadyExists = " already exists\r\n";
constexpr std::string_view kFatalCaption = "FATAL ERROR";
constexpr std::uint64_t kHandOverStep = 8u << 20;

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
        // An earlier file of the same key is still being written: whether it
        // takes the key is known once it is recorded.
        if (flight_ && flight_->keys.count(upperAscii(key)) != 0) settle();
        if (ownKeys_.count(upperAscii(key)) != 0) return Taken::Yes;
        if (doc_.headers().find(key) == nullptr) return Taken::No;
        if (sameKey_ != SameKey::Replace) return Taken::Yes;
        const Result<std::optional<EntryHeader>> pending = doc_.lookUpPending(key);
        if (!pending || *pending) return Taken::Yes;
        return Taken::Replaceable;
    }

    // Refuses a taken key with its result line, delivered in list order
    // (`show` puts the line where the job shows it); true when the file may be
    // added, `replacing` then says whether it replaces saved members.
    bool mayAdd(const std::string& key, bool& replacing, std::function<void(const std::string&)> show) {
        const Taken state = taken(key);
        replacing = state == Taken::Replaceable;
        if (state != Taken::Yes) return true;
        later([this, key, show = std::move(show)] {
            show(key + std::string(kAlreadyExists));
            outcome_.record(key, MemberResult::AlreadyExists);
        });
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

    // The members in flight: planned on this thread in list order, written by
    // the pool's workers at the offsets a sequential run would give them, and
    // recorded on this thread in the same order. When a member stores fewer
    // bytes than its directory entry announced (the file shrank, or its data
    // could not be written), the members after it are moved down as they are
    // recorded, so the data stay contiguous.
    struct Flight {
        Flight(unsigned threads, std::uint64_t end) : pool(threads), planned(end), cursor(end), handedOver(end) {}
        MemberPool pool;
        std::uint64_t planned;                      // end of the data as laid out so far
        std::uint64_t cursor;                       // end of the data of the members recorded so far
        std::uint64_t handedOver;                   // the data before this were handed to the disk
        bool stopped = false;                       // a cancel request stopped a member: nothing after it is kept
        std::unordered_multiset<std::string> keys;  // folded keys planned, not yet recorded
    };
    struct InFlight {
        AddedMember added;
        std::uint64_t start = 0;  // where its data are written
        std::uint32_t crc = 0;
        StreamStatus status;
        int openError = 0;  // the file could not be opened by the worker
    };

    void startFlight(JobControl& control) {
        std::fflush(doc_.dataWorkFile());
        flight_ = std::make_unique<Flight>(control.threads(), doc_.dataWorkEnd());
    }
    // Records every member in flight; false when a cancel request stopped one.
    bool endFlight() {
        flight_->pool.drain();
        // Members written after a stop, or failed ones, leave bytes beyond
        // the last recorded member.
        if (doc_.dataWorkEnd() != flight_->cursor) truncateStream(doc_.dataWorkFile(), flight_->cursor);
        const bool complete = !flight_->stopped;
        flight_.reset();
        return complete;
    }
    void settle() {
        flight_->pool.drain();
        flight_->planned = flight_->cursor;
    }
    [[nodiscard]] bool halted(const JobControl& control) const { return control.cancelRequested() || flight_->stopped; }
    // `deliver` runs in list order, after the members before it are recorded.
    void later(std::function<void()> deliver) {
        flight_->pool.submit({}, [this, deliver = std::move(deliver)] {
            if (!flight_->stopped) deliver();
        });
    }
    std::string_view refusal(const DirEntry& entry, std::string_view pathString) const {
        return addRefusal(entry, pathString, flight_->planned);
    }

    // Adds one file. `done(added, line)` gets, in list order on this thread,
    // whether it was added and its result line (empty when none).
    // `replacing`: the saved members of its key go when it is added.
    void add(const std::string& fullPath, const DirEntry& entry, const std::string& pathString, JobControl& control,
             std::function<void(bool, const std::string&)> done, bool replacing = false) {
        // The file is opened again by the worker, so that members waiting for
        // a thread hold no descriptor.
        std::FILE* probe = openSource(fullPath);
        if (probe == nullptr) {
            const int error = errno ? errno : EIO;
            later([this, fullPath, error, done] {
                std::string line;
                unreadable(fullPath, error, line);
                done(false, line);
            });
            return;
        }
        const bool own = isOwnFile(probe);
        std::fclose(probe);
        if (own) {
            later([this, fullPath] { outcome_.skipped.push_back({fullPath, SkipReason::ArchiveItself}); });
            return;
        }
        control.setItem("Encrypting: " + fullPath);
        Flight& f = *flight_;
        auto member = std::make_shared<InFlight>();
        member->added = beginMember(doc_, entry, pathString, f.planned);
        member->start = f.planned;
        f.planned += entry.size;
        const std::string folded = upperAscii(member->added.key);
        f.keys.insert(folded);
        const KeySet& keys = doc_.keys();
        // The data working file is synced when the archive is saved.
        const MemberPlace data{fileno(doc_.dataWorkFile()), member->start, true};
        auto work = [member, fullPath, data, &keys, &control, cipher = settings_.cipher,
                     size = static_cast<std::uint32_t>(entry.size)] {
            if (control.cancelRequested()) {
                member->status.cancelled = true;
                return;
            }
            std::FILE* source = openSource(fullPath);
            if (source == nullptr) {
                member->openError = errno ? errno : EIO;  // since the walk
                return;
            }
            member->crc = encryptMemberAt(keys, cipher, {fileno(source), 0}, data, size, member->added.entry.iv.data(),
                                          &control, &member->status);
            std::fclose(source);
        };
        f.pool.submit(std::move(work),
                      [this, member, entry, pathString, fullPath, folded, replacing, done = std::move(done)] {
                          Flight& fl = *flight_;
                          fl.keys.erase(fl.keys.find(folded));
                          record(*member, entry, pathString, fullPath, folded, replacing, done);
                          // One at a time, the next member goes where this one ended.
                          if (fl.pool.threads() == 1) fl.planned = fl.cursor;
                      });
    }

    void record(InFlight& member, const DirEntry& entry, const std::string& pathString, const std::string& fullPath,
                const std::string& folded, bool replacing, const std::function<void(bool, const std::string&)>& done) {
        Flight& f = *flight_;
        if (f.stopped) return;
        AddedMember& added = member.added;
        const StreamStatus& st = member.status;
        if (st.writeError == 0 && st.cancelled) {
            f.stopped = true;  // nothing of it is kept, nor of the members after it
            return;
        }
        // A file that could not be opened or read: reported, and nothing of a
        // partly read file is kept under a good CRC.
        if (member.openError != 0 || st.readError != 0) {
            std::string line;
            unreadable(fullPath, member.openError != 0 ? member.openError : st.readError, line);
            done(false, line);
            return;
        }
        int error = st.writeError;
        if (error == 0 && member.start != f.cursor) error = moveData(member.start, f.cursor, st.bytes);
        if (error == 0) {
            added.entry.dataStart = static_cast<std::uint32_t>(f.cursor);
            completeMember(doc_, added, entry, pathString, settings_, member.crc, st.bytes);
            error = added.written ? 0 : added.error;
        }
        if (error != 0) {
            added.error = error;
            outcome_.record(added.key, MemberResult::IoError, error);
            done(false, added.key + std::string(kEntryNotWritten));
            return;
        }
        f.cursor += st.bytes;
        // The save syncs the data working file; what is on its way to the
        // disk by then costs nothing there.
        if (f.cursor - f.handedOver >= kHandOverStep) {
            startWriteback(fileno(doc_.dataWorkFile()), f.handedOver, f.cursor - f.handedOver);
            f.handedOver = f.cursor;
        }
        outcome_.record(added.key, MemberResult::Done);
        ownKeys_.insert(folded);
        if (replacing) replaced_.push_back(folded);
        added_.push_back(std::move(added));
        done(true, {});
    }

    // Moves `count` bytes of the data working file down from `from` to `to`.
    int moveData(std::uint64_t from, std::uint64_t to, std::uint64_t count) {
        const int fd = fileno(doc_.dataWorkFile());
        const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
        for (std::uint64_t done = 0; done < count;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, count - done));
            if (readAt(fd, buffer.get(), want, from + done) != want) return errno ? errno : EIO;
            if (const int error = writeAt(fd, buffer.get(), want, to + done)) return error;
            done += want;
        }
        return 0;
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
    std::unique_ptr<Flight> flight_;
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
            later([this, folder, error] {
                std::string line;
                unreadable(folder, error, line);
                outcome_.results += line;
            });
        };
        walk.skipped = [&](const std::string& path, SkipReason reason) {
            later([this, path, reason] { outcome_.skipped.push_back({path, reason}); });
        };
        if (!stopped) {
            startFlight(control);
            walk.file = [&](const std::string& directory, const DirEntry& entry) {
                const std::string pathString =
                    record_.saveFolderInfo != 0 ? storedFolder(top, directory) : std::string();
                // The key the member would be stored under: without folder
                // names, files of one name in different folders share it.
                const std::string key = pathString + upperAscii(entry.name);
                if (halted(control)) return !(stopped = true);
                bool replacing = false;
                if (!mayAdd(key, replacing, [this](const std::string& text) { outcome_.results += text; })) return true;
                if (const std::string_view refusal = this->refusal(entry, pathString); !refusal.empty()) {
                    later([this, key, refusal] { fail(key + std::string(refusal), key, MemberResult::Refused); });
                    return true;
                }
                add(
                    directory + entry.name, entry, pathString, control,
                    [this](bool, const std::string& line) { outcome_.results += line; }, replacing);
                return true;
            };
            walkFolder(pattern, walk);
            if (!endFlight()) stopped = true;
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

// Files named one by one: with one file each problem gets its own results
// window and, with scrambled names, each added member's stored name is shown,
// in the order they happened. Several paths, or a folder among them, collect
// every result line in one window at the end.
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
        std::vector<Source> found;
        std::uint64_t total = 0;
        std::vector<std::string> notes;
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            found.push_back(i < options_.pathStrings.size() ? gather(paths_[i], options_.pathStrings[i], notes)
                                                            : gather(paths_[i], std::nullopt, notes));
            for (const DirEntry& entry : found.back().entries)
                if (addable(entry)) total += entry.size;
        }
        collect_ =
            paths_.size() > 1 || std::any_of(found.begin(), found.end(), [](const Source& s) { return s.folder; });
        control.setTotal(total);
        startFlight(control);
        const bool complete = addFound(found, control);
        if (!endFlight() || !complete) cancelled();
        // What was left out, after the lines of the files themselves.
        for (std::string& note : notes) show(Shown::Results, std::move(note));
        if (options_.summariseSkipped && !outcome_.skipped.empty())
            show(Shown::Results, skippedSummary(outcome_.skipped) + "\r\n");
    }

    void finish() override {
        // The results text has the line already (noteCancelled).
        if (outcome_.cancelled) shown_.emplace_back(Shown::Results, std::string(kCancelledLine));
        std::string collected;
        for (const auto& [kind, text] : shown_) {
            if (kind == Shown::Message)
                doc_.ui().messageBox(text, kApplicationName, MessageIcon::None);
            else if (collect_)
                collected += text;
            else
                doc_.ui().showResults(text);
        }
        finishAdding();
        doc_.ui().memberListChanged();
        doc_.refreshStatus();
        showDeferred();
        if (!collected.empty()) doc_.ui().showResults(collected);
    }

private:
    // What one path given stands for: the entries found, where they lie and
    // the path string they are stored with.
    struct Source {
        std::string directory;
        std::vector<DirEntry> entries;
        std::string memberPath;
        bool folder = false;
    };

    // A file (its last component may hold wildcards), or a folder: the files
    // in it as the Add Files dialog's defaults would add them, matching "*.*",
    // not descending, stored under their names alone. What the attribute rule
    // leaves out goes to `skipped`; the folders not entered to `notes`.
    Source gather(const std::string& path, const std::optional<std::string>& pathString,
                  std::vector<std::string>& notes) {
        Source source;
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            source.folder = true;
            source.directory = withTrailingSeparator(path);
            std::size_t folders = 0;
            FolderWalk walk;
            walk.mask = kAllFiles;
            walk.allFiles = options_.allFiles;
            walk.file = [&source](const std::string&, const DirEntry& entry) {
                source.entries.push_back(entry);
                return true;
            };
            walk.skipped = [this](const std::string& skippedPath, SkipReason reason) {
                outcome_.skipped.push_back({skippedPath, reason});
            };
            walk.unreadable = [this](const std::string& folder, int error) {
                std::string line;
                unreadable(folder, error, line);
                show(Shown::Results, line);
            };
            walk.notEntered = [&folders](const std::string&) { ++folders; };
            walkFolder(source.directory + std::string(kAllFiles), walk);
            if (folders > 0) notes.push_back(foldersNotEnteredLine(path, folders));
            return source;
        }
        const SplitPath split = splitPath(path);
        source.directory = split.directory;
        source.memberPath = pathString ? *pathString : memberPathFromDirectory(split.directory);
        int error = 0;
        source.entries = searchDirectory(path, &error);
        const bool wildcard = split.name.find_first_of("*?") != std::string::npos;
        if (source.entries.empty() && !wildcard) {
            // Gone since it was named (or never there): said, not passed over.
            std::string line;
            unreadable(path, error != 0 ? error : ENOENT, line);
            show(Shown::Results, line);
        }
        for (const DirEntry& entry : source.entries) {
            if ((entry.attributes & kAttrDirectory) != 0) continue;  // a folder matched by a wildcard
            if (const std::optional<SkipReason> reason = skipReason(entry, options_.allFiles))
                outcome_.skipped.push_back({split.directory + entry.name, *reason});
        }
        return source;
    }

    static std::string foldersNotEnteredLine(const std::string& folder, std::size_t count) {
        return folder + ": " + std::to_string(count) +
               (count == 1 ? " folder in it was not added (Add with Recurse Folders adds it)\r\n"
                           : " folders in it were not added (Add with Recurse Folders adds them)\r\n");
    }

    enum class Shown { Results, Message };
    void show(Shown kind, std::string text) {
        if (kind == Shown::Results) outcome_.results += text;
        shown_.emplace_back(kind, std::move(text));
    }
    void cancelled() { noteCancelled(); }
    // False when a cancel request stopped it.
    bool addFound(const std::vector<Source>& found, JobControl& control) {
        for (const Source& source : found) {
            for (const DirEntry& entry : source.entries) {
                if (!addable(entry)) continue;
                if (halted(control)) return false;
                // The key each file found would be stored under (a wildcard
                // in the path given matches no key).
                const std::string key = source.memberPath + upperAscii(entry.name);
                bool replacing = false;
                if (!mayAdd(key, replacing, [this](const std::string& text) { show(Shown::Results, text); })) continue;
                if (const std::string_view refusal = this->refusal(entry, source.memberPath); !refusal.empty()) {
                    later([this, key, refusal] {
                        show(Shown::Results, key + std::string(refusal));
                        outcome_.record(key, MemberResult::Refused);
                    });
                    continue;
                }
                // Files found in a folder are added as a folder add adds them,
                // without a box for each stored name.
                const bool showName = options_.showStoredNames && !source.folder;
                add(
                    source.directory + entry.name, entry, source.memberPath, control,
                    [this, showName](bool added, const std::string& line) {
                        if (added && settings_.scramble && showName) show(Shown::Message, added_.back().storedName);
                        if (!line.empty()) show(Shown::Results, line);
                    },
                    replacing);
            }
        }
        return true;
    }
    // A plain file that is neither read-only nor hidden, or either of those when
    // all files were asked for.
    bool addable(const DirEntry& entry) const {
        return (entry.attributes & (kAttrDirectory | kAttrSystem)) == 0 && !skipReason(entry, options_.allFiles);
    }

    std::vector<std::string> paths_;
    AddOptions options_;
    std::vector<std::pair<Shown, std::string>> shown_;
    bool collect_ = false;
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
