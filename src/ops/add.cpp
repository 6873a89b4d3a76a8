#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archive/catalogue.h"
#include "archive/document.h"
#include "ops/add_member.h"
#include "ops/data_layout.h"
#include "ops/folder_walk.h"
#include "ops/job.h"
#include "ops/jobs.h"
#include "ops/operation_support.h"
#include "ops/ordered_run.h"
#include "ops/result_summary.h"
#include "ops/size_scan.h"
#include "platform/file_ops.h"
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
    bool prepareKeys(ArchiveDocument& doc) {
        if (doc.refuseChangeIfReadOnly()) return false;
        if (!setUpKeys(doc, KeyPurpose::ForAdding)) return false;
        const std::optional<Cipher> cipher = doc.passwordRecord().cipher;
        if (!cipher) {
            doc.ui().messageBox("unable to determine encryption type", kFatalCaption, MessageIcon::Error);
            return false;
        }
        const std::optional<Hash> hash = doc.passwordRecord().hash;
        if (!hash) {
            doc.ui().messageBox("Unable to determine hash", kFatalCaption, MessageIcon::Error);
            return false;
        }
        // The old members a save keeps and the catalogue come after the new
        // data: every member is refused that would take them past 4 GiB.
        besidesData_ = doc.store().bytesBesidesNewData();
        settings_.cipher = *cipher;
        settings_.hash = *hash;
        settings_.scramble = doc.settings().record.scrambleNames();
        // Names are scrambled only with a key the archive has shown to fit,
        // or one typed twice: a wrong key would store names that the right
        // one cannot read.
        if (settings_.scramble) {
            doc.ensureLockKey();
            if (!doc.confirmLockKey()) return false;
        }
        return true;
    }

    enum class Taken { No, Yes, Replaceable };
    // Whether `key`, the key the file would be stored under, is held by a
    // member that is saved, pending from before, or added by this job (letter
    // case ignored, as the header list compares). Only saved members can be
    // replaced: an entry added since the open cannot be taken back out of the
    // pending catalogue.
    Taken taken(ArchiveStore& store, const std::string& key) {
        // An earlier file of the same key is still being written: whether it
        // takes the key is known once it is recorded.
        if (flight_ && flight_->keys.count(upperAscii(key)) != 0) settle();
        if (ownKeys_.count(upperAscii(key)) != 0) return Taken::Yes;
        if (store.findListed(key) == nullptr) return Taken::No;
        if (sameKey_ != SameKey::Replace) return Taken::Yes;
        const Result<std::optional<EntryHeader>> pending = store.lookUpPending(key);
        if (!pending || *pending) return Taken::Yes;
        return Taken::Replaceable;
    }

    // Refuses a taken key with its result line, delivered in list order
    // (`show` puts the line where the job shows it); true when the file may be
    // added, `replacing` then says whether it replaces saved members.
    // `fileName` is the name of the file on disk, before it is stored in capitals.
    bool mayAdd(ArchiveStore& store, const std::string& key, const std::string& fileName, bool& replacing,
                std::function<void(const std::string&)> show) {
        const Taken state = taken(store, key);
        replacing = state == Taken::Replaceable;
        if (state != Taken::Yes) {
            plannedNames_.emplace(key, fileName);
            return true;
        }
        std::string line = key + std::string(kAlreadyExists);
        // Two files whose names differ only in letter case meet under one
        // key: say why, or the refusal makes no sense to the person.
        if (const auto earlier = plannedNames_.find(key); earlier != plannedNames_.end() && earlier->second != fileName)
            line = key + " already exists: names are stored in capitals, so \"" + earlier->second + "\" and \"" +
                   fileName + "\" are the same name\r\n";
        later([this, key, line = std::move(line), show = std::move(show)] {
            show(line);
            outcome_.record(key, MemberResult::AlreadyExists);
        });
        return false;
    }

    // The device and inode of the archive and of the files in the working
    // directory, which a walk over their folder must not add into themselves.
    void noteOwnFiles(ArchiveDocument& doc) {
        struct stat st {};
        if (doc.store().archiveFile() != nullptr && ::fstat(::fileno(doc.store().archiveFile()), &st) == 0)
            ownFiles_.emplace_back(st.st_dev, st.st_ino);
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(doc.store().workDir(), ec))
            if (::lstat(entry.path().c_str(), &st) == 0) ownFiles_.emplace_back(st.st_dev, st.st_ino);
        if (!doc.lockFile().empty() && ::lstat(doc.lockFile().c_str(), &st) == 0) {
            lockFileName_ = doc.lockFile().filename().string();
            lockFile_ = {st.st_dev, st.st_ino};
        }
    }
    // The archive's lock file, there while the archive is open to be changed:
    // no file of the user's, so neither added nor reported as left out.
    bool isLockFile(const std::string& path, const std::string& name) const {
        struct stat st {};
        return !lockFileName_.empty() && name == lockFileName_ && ::lstat(path.c_str(), &st) == 0 &&
               std::pair(st.st_dev, st.st_ino) == lockFile_;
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
    // the pool's workers where the layout puts them, and recorded on this
    // thread in the same order (OrderedRun), nothing after a member a cancel
    // stopped. A file that changed while it was read (or since the search
    // found it) is read once more, in its place in the list: when its result
    // comes, it and everything submitted after it are taken back and planned
    // again from where the recorded data end, with the IVs they already drew.
    // A run with one thread takes the same steps, so the archive stays the
    // same.
    struct Flight {
        Flight(JobControl& c, ArchiveStore& s, int data, std::uint64_t end)
            : run(c, OrderedRun::AfterStop::Drop), control(c), store(s), layout(data, end) {}
        OrderedRun run;
        JobControl& control;
        ArchiveStore& store;
        DataLayout layout;
        std::unordered_multiset<std::string> keys;  // folded keys planned, not yet recorded
    };
    struct InFlight {
        // What the walk found.
        std::string fullPath;
        DirEntry entry;  // its size and date are the file's as last seen
        std::string pathString;
        std::string folded;  // the member key as the header list compares it
        bool replacing = false;
        std::function<void(bool, const std::string&)> done;
        AddedMember added;
        std::uint64_t entryBytes = 0;  // of its catalogue entry
        bool retried = false;          // the file changed while it was read once already
        // What the worker found.
        std::uint64_t start = 0;  // where its data are written
        MemberRun status;
        int openError = 0;     // the file could not be opened by the worker
        bool changed = false;  // its size or times changed while it was read
        struct stat seen {};   // ... as they were at the end
    };

    void startFlight(JobControl& control, ArchiveStore& store) {
        std::fflush(store.dataWorkFile());
        flight_ = std::make_unique<Flight>(control, store, fileno(store.dataWorkFile()), store.dataWorkEnd());
        flight_->run.onRestart([this] { flight_->layout.restart(); });
    }
    // Records every member in flight; false when a cancel request stopped one.
    bool endFlight() {
        settle();
        // Members written after a stop, or failed ones, leave bytes beyond
        // the last recorded member.
        const std::uint64_t recorded = flight_->layout.recorded();
        ArchiveStore& store = flight_->store;
        if (store.dataWorkEnd() != recorded) (void)truncateStream(store.dataWorkFile(), recorded);
        const bool complete = !flight_->run.stopped();
        flight_.reset();
        return complete;
    }
    // Waits until everything submitted is recorded; what is planned next goes
    // where the recorded data end.
    void settle() {
        flight_->run.settle();
        flight_->layout.restart();
    }
    [[nodiscard]] bool halted() const { return flight_->run.halted(); }
    // `deliver` runs in list order, after the members before it are recorded.
    void later(std::function<void()> deliver) { flight_->run.later(std::move(deliver)); }
    std::string_view refusal(const DirEntry& entry, std::string_view pathString) const {
        const DataLayout& layout = flight_->layout;
        const std::uint64_t saved =
            layout.planned() + besidesData_ + layout.entries() + entryBytesOf(entry.name, pathString);
        return addRefusal(entry, pathString, saved);
    }
    static std::uint64_t entryBytesOf(std::string_view name, std::string_view pathString) {
        return kEntryHeaderSize + name.size() + pathString.size();
    }
    // A member planned and then left out takes its entry out of the plan.
    void leftOut(const InFlight& member) { flight_->layout.dropEntry(member.entryBytes); }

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
        auto member = std::make_shared<InFlight>();
        member->fullPath = fullPath;
        member->entry = entry;
        member->pathString = pathString;
        member->replacing = replacing;
        member->done = std::move(done);
        member->added = beginMember(flight_->store, entry, pathString, flight_->layout.planned());
        member->folded = upperAscii(member->added.key);
        member->entryBytes = entryBytesOf(entry.name, pathString);
        flight_->keys.insert(member->folded);
        flight_->layout.addEntry(member->entryBytes);
        submitMember(member);
    }

    // Lays out the member's data at the end of the plan and hands it to a worker.
    void submitMember(const std::shared_ptr<InFlight>& member) {
        Flight& f = *flight_;
        member->start = f.layout.place(member->entry.size);
        member->status = MemberRun{};
        member->openError = 0;
        member->changed = false;
        const KeySet& keys = f.store.keys();
        // The data working file is synced when the archive is saved.
        auto work = [member, &keys, &control = f.control, cipher = settings_.cipher,
                     data = fileno(f.store.dataWorkFile())] {
            if (control.cancelRequested()) {
                member->status.cancelled = true;
                return;
            }
            std::FILE* source = openSource(member->fullPath);
            if (source == nullptr) {
                member->openError = errno ? errno : EIO;  // since the walk
                return;
            }
            readMember(*member, source, keys, cipher, data, control);
            std::fclose(source);
        };
        f.run.submit(
            std::move(work), [this, member] { delivered(member); }, [this, member] { submitMember(member); });
    }

    // Reads, encrypts and writes one member, noting whether the file changed
    // meanwhile: its size is not the one planned, or its size or times differ
    // after the read from what they were before it.
    static void readMember(InFlight& member, std::FILE* source, const KeySet& keys, Cipher cipher, int data,
                           JobControl& control) {
        struct stat before {};
        const bool known = ::fstat(::fileno(source), &before) == 0;
        if (known && static_cast<std::uint64_t>(before.st_size) != member.entry.size) {
            member.changed = true;  // since the walk found it: not read at all
            member.seen = before;
            return;
        }
        const auto size = static_cast<std::uint32_t>(member.entry.size);
        member.status = encryptMemberAt(keys, cipher, {::fileno(source), 0}, {data, member.start, true}, size,
                                        member.added.entry.iv.data(), &control);
        struct stat after {};
        if (!known || !member.status.complete() || member.status.readError != 0 ||
            ::fstat(::fileno(source), &after) != 0)
            return;
        member.changed =
            member.status.bytes != size || after.st_size != before.st_size ||
            after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
            after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
        member.seen = after;
    }

    // A member's result, in list order on this thread.
    void delivered(const std::shared_ptr<InFlight>& member) {
        Flight& f = *flight_;
        if (member->changed && !member->retried && !member->status.cancelled) {
            // Read once more, as the file is now; it and what follows are planned again.
            member->retried = true;
            member->entry.size = static_cast<std::uint64_t>(member->seen.st_size);
            const DosDateTime when = toDosDateTime(member->seen.st_mtim.tv_sec);
            member->entry.dosDate = when.date;
            member->entry.dosTime = when.time;
            return f.run.takeBack([this, member] { submitRetry(member); });
        }
        f.keys.erase(f.keys.find(member->folded));
        record(*member);
        // One at a time, the next member goes where this one ended.
        if (f.run.threads() == 1) f.layout.restart();
    }

    // The second read of a changed file, unless it no longer fits the archive.
    void submitRetry(const std::shared_ptr<InFlight>& member) {
        leftOut(*member);  // refusal() counts its entry on its own
        const std::string_view refused = refusal(member->entry, member->pathString);
        if (refused.empty()) {
            flight_->layout.addEntry(member->entryBytes);
            return submitMember(member);
        }
        flight_->keys.erase(flight_->keys.find(member->folded));
        later([this, key = member->added.key, refused, done = member->done] {
            outcome_.record(key, MemberResult::Refused);
            done(false, key + std::string(refused));
        });
    }

    void record(InFlight& member) {
        Flight& f = *flight_;
        AddedMember& added = member.added;
        const MemberRun& st = member.status;
        if (st.writeError == 0 && st.cancelled) return f.run.stop();  // nothing of it is kept, nor after it
        // A file that could not be opened or read: reported, and nothing of a
        // partly read file is kept under a good CRC.
        if (member.openError != 0 || st.readError != 0) {
            leftOut(member);
            std::string line;
            unreadable(member.fullPath, member.openError != 0 ? member.openError : st.readError, line);
            member.done(false, line);
            return;
        }
        // Changed again while it was read once more: what was read is no
        // version the file ever had.
        if (member.changed) {
            leftOut(member);
            outcome_.record(member.fullPath, MemberResult::IoError);
            member.done(false, member.fullPath + std::string(kChangedWhileRead));
            return;
        }
        int error = st.writeError;
        if (error == 0) {
            const Result<std::uint64_t> start = f.layout.moveToEnd(member.start, st.bytes);
            if (start) {
                // addRefusal() made sure every offset of this member fits in 32 bits.
                added.entry.dataStart = static_cast<std::uint32_t>(*start);
                completeMember(f.store, added, member.entry, member.pathString, settings_, st.crc, st.bytes);
            }
            error = !start ? start.error().error : added.written ? 0 : added.error;
        }
        if (error != 0) {
            leftOut(member);
            added.error = error;
            outcome_.record(added.key, MemberResult::IoError, error);
            member.done(false, notWrittenLine(added.key, error));
            return;
        }
        f.layout.keep(st.bytes);
        keep(std::move(added), member.folded, member.replacing);
        member.done(true, {});
    }

    // A member complete in both working files: it takes its key, and finish()
    // hands it to the lists.
    void keep(AddedMember added, const std::string& folded, bool replacing) {
        outcome_.record(added.key, MemberResult::Done);
        ownKeys_.insert(folded);
        if (replacing) replaced_.push_back(folded);
        added_.push_back(std::move(added));
    }

    void finishAdding(ArchiveDocument& doc) {
        // The replaced members go first: the new ones share their keys.
        dropReplaced(doc);
        for (const AddedMember& added : added_) recordAddedMember(doc, added);
        doc.store().keys().releaseDiamond2();
    }

    // The saved members whose keys new members took go as a delete would take
    // them: every entry of such a key, out of the rows and the header list and
    // into the delete list, so the save leaves them out.
    void dropReplaced(ArchiveDocument& doc) {
        if (replaced_.empty()) return;
        const std::unordered_set<std::string> replaced(replaced_.begin(), replaced_.end());
        const MemberList& rows = doc.members();
        std::vector<std::size_t> remove;
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (replaced.count(upperAscii(rows.keyAt(row))) != 0) remove.push_back(row);
        doc.removeMembers(std::move(remove));
        doc.setModified();
    }

    SameKey sameKey_;

    AddSettings settings_;
    std::uint64_t besidesData_ = 0;  // what the save adds to the data working file, without this add
    std::vector<AddedMember> added_;
    // Folded, as the header list compares keys.
    std::unordered_set<std::string> ownKeys_;
    std::vector<std::pair<dev_t, ino_t>> ownFiles_;
    // The disk name each key planned in this run came from.
    std::unordered_map<std::string, std::string> plannedNames_;
    std::string lockFileName_;
    std::pair<dev_t, ino_t> lockFile_{};
    std::vector<std::string> replaced_;  // folded keys of members that replaced saved ones
    std::unique_ptr<Flight> flight_;
};

class AddFolderJob final : public AddJobBase {
public:
    AddFolderJob(ArchiveDocument& doc, AddOptions options)
        : AddJobBase(doc, options.sameKey), options_(std::move(options)) {}

    bool prepare(ArchiveDocument& doc) override {
        if (!prepareKeys(doc)) return false;
        AddFilesRecord& record = doc.addRecord();
        record.mask = std::string(kAllFiles);
        if (!doc.ui().runAddFilesDialog(record)) return false;
        record_ = record;
        noteOwnFiles(doc);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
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
                outcome_.addResults(line);
            });
        };
        walk.skipped = [&](const std::string& path, SkipReason reason) {
            if (isLockFile(path, std::filesystem::path(path).filename().string())) return;
            later([this, path, reason] { outcome_.skipped.push_back({path, reason}); });
        };
        if (!stopped) {
            startFlight(control, store);
            walk.file = [&](const std::string& directory, const DirEntry& entry) {
                if (isLockFile(directory + entry.name, entry.name)) return true;
                const std::string pathString =
                    record_.saveFolderInfo != 0 ? storedFolder(top, directory) : std::string();
                // The key the member would be stored under: without folder
                // names, files of one name in different folders share it.
                const std::string key = pathString + upperAscii(entry.name);
                if (halted()) return !(stopped = true);
                bool replacing = false;
                if (!mayAdd(store, key, entry.name, replacing,
                            [this](const std::string& text) { outcome_.addResults(text); }))
                    return true;
                if (const std::string_view refusal = this->refusal(entry, pathString); !refusal.empty()) {
                    later([this, key, refusal] { fail(key + std::string(refusal), key, MemberResult::Refused); });
                    return true;
                }
                add(
                    directory + entry.name, entry, pathString, control,
                    [this](bool, const std::string& line) { outcome_.addResults(line); }, replacing);
                return true;
            };
            walkFolder(pattern, walk);
            if (!endFlight()) stopped = true;
        }
        if (stopped) noteCancelled();
    }

    void finish(ArchiveDocument& doc) override {
        finishAdding(doc);
        doc.ui().memberListChanged();
        doc.refreshStatus();
        showDeferred(doc);
        // What the folder add passed over is said even when nothing failed.
        doc.ui().showResultsWithSummary(outcome_.results, skippedSummary(outcome_.skipped));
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

    bool prepare(ArchiveDocument& doc) override {
        if (!prepareKeys(doc)) return false;
        doc.addRecord().mask = std::string(kAllFiles);
        noteOwnFiles(doc);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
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
        startFlight(control, store);
        const bool complete = addFound(store, found, control);
        if (!endFlight() || !complete) cancelled();
        // What was left out, after the lines of the files themselves.
        for (std::string& note : notes) show(Shown::Results, std::move(note));
        if (options_.summariseSkipped && !outcome_.skipped.empty())
            show(Shown::Results, skippedSummary(outcome_.skipped) + "\r\n");
    }

    void finish(ArchiveDocument& doc) override {
        // The results text has the line already (noteCancelled).
        if (outcome_.cancelled) shown_.emplace_back(Shown::Results, std::string(kCancelledLine));
        std::string collected;
        for (const auto& [kind, text] : shown_) {
            if (kind == Shown::Message)
                doc.ui().messageBox(text, kApplicationName, MessageIcon::None);
            else if (collect_)
                collected += text;
            else
                doc.ui().showResults(text);
        }
        finishAdding(doc);
        doc.ui().memberListChanged();
        doc.refreshStatus();
        showDeferred(doc);
        if (!collected.empty()) doc.ui().showResults(collected);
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
        if (kind == Shown::Results) outcome_.addResults(text);
        shown_.emplace_back(kind, std::move(text));
    }
    void cancelled() { noteCancelled(); }
    // False when a cancel request stopped it.
    bool addFound(ArchiveStore& store, const std::vector<Source>& found, JobControl& control) {
        for (const Source& source : found) {
            for (const DirEntry& entry : source.entries) {
                if (!addable(entry)) continue;
                if (halted()) return false;
                // The key each file found would be stored under (a wildcard
                // in the path given matches no key).
                const std::string key = source.memberPath + upperAscii(entry.name);
                bool replacing = false;
                if (!mayAdd(store, key, entry.name, replacing,
                            [this](const std::string& text) { show(Shown::Results, text); }))
                    continue;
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

// One member read from a stream (standard input) to its end: its size is
// known only then, so it is encrypted as it is read, up to what the format's
// offsets can hold, and its entry is written only once the whole input has
// been read and encrypted.
class AddStreamJob final : public AddJobBase {
public:
    AddStreamJob(ArchiveDocument& doc, std::FILE* source, NewMemberName name, SameKey sameKey)
        : AddJobBase(doc, sameKey), source_(source), name_(std::move(name)) {}

    bool prepare(ArchiveDocument& doc) override {
        if (!prepareKeys(doc)) return false;
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
        const std::string key = name_.key();
        DirEntry entry;
        entry.name = name_.name;
        entry.attributes = kAttrArchive;
        const Taken state = taken(store, key);
        if (state == Taken::Yes) return fail(key + std::string(kAlreadyExists), key, MemberResult::AlreadyExists);
        const std::uint64_t start = store.dataWorkEnd();
        // What the saved archive holds besides this member's data: the data
        // before it, the old members the save keeps, every catalogue entry.
        const std::uint64_t besides = start + store.bytesBesidesNewData() + entryBytesOf(entry.name, name_.pathString);
        if (const std::string_view refusal = addRefusal(entry, name_.pathString, besides); !refusal.empty())
            return fail(key + std::string(refusal), key, MemberResult::Refused);

        control.setItem("Encrypting: " + key);
        AddedMember added = beginMember(store, entry, name_.pathString, start);
        // Read up to the last offset the format can hold, and one byte more
        // to tell input that ends there from input that goes on.
        const auto room = static_cast<std::uint32_t>(std::numeric_limits<std::uint32_t>::max() - besides);
        const MemberRun status =
            encryptMemberAt(store.keys(), settings_.cipher, MemberPlace::of(source_),
                            {fileno(store.dataWorkFile()), start}, room, added.entry.iv.data(), &control);
        const int readError = status.readError;
        const bool tooLarge = status.complete() && readError == 0 && status.bytes == room && std::fgetc(source_) != EOF;
        const int error = status.writeError;
        // A signal that asked to cancel may have cut a read short.
        if (control.cancelRequested() || status.cancelled || readError != 0 || tooLarge || error != 0) {
            (void)truncateStream(store.dataWorkFile(), start);
            if (control.cancelRequested() || status.cancelled) return noteCancelled({key});
            if (readError != 0) {
                std::string line;
                unreadable(key, readError, line);
                outcome_.addResults(line);
                return;
            }
            if (tooLarge) return fail(key + std::string(kTooLarge), key, MemberResult::Refused);
            return fail(notWrittenLine(key, error), key, MemberResult::IoError, error);
        }
        // Stamped when the content is complete, as a file's modification time is.
        const DosDateTime now = toDosDateTime(std::time(nullptr));
        entry.dosDate = now.date;
        entry.dosTime = now.time;
        entry.size = status.bytes;
        completeMember(store, added, entry, name_.pathString, settings_, status.crc, status.bytes);
        if (!added.written) {
            (void)truncateStream(store.dataWorkFile(), start);
            return fail(notWrittenLine(key, added.error), key, MemberResult::IoError, added.error);
        }
        keep(std::move(added), upperAscii(key), state == Taken::Replaceable);
    }

    void finish(ArchiveDocument& doc) override {
        finishAdding(doc);
        doc.ui().memberListChanged();
        doc.refreshStatus();
        showDeferred(doc);
        if (!outcome_.results.empty()) doc.ui().showResults(outcome_.results);
    }

private:
    std::FILE* source_;
    NewMemberName name_;
};

}  // namespace

std::unique_ptr<Job> makeAddStreamJob(ArchiveDocument& doc, std::FILE* source, NewMemberName name, SameKey sameKey) {
    return std::make_unique<AddStreamJob>(doc, source, std::move(name), sameKey);
}

std::unique_ptr<Job> makeAddFolderJob(ArchiveDocument& doc, AddOptions options) {
    return std::make_unique<AddFolderJob>(doc, std::move(options));
}

std::unique_ptr<Job> makeAddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths, AddOptions options) {
    return std::make_unique<AddFilesJob>(doc, std::move(paths), std::move(options));
}

}  // namespace tess
