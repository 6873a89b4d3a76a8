#include "ops/add.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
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
    bool taken(const std::string& key) {
        // An earlier file of the same key is still being written: whether it
        // takes the key is known once it is recorded.
        if (flight_ && flight_->keys.count(upperAscii(key)) != 0) settle();
        return doc_.headers().find(key) != nullptr || ownKeys_.count(upperAscii(key)) != 0;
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
        bool unreadable = false;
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
    void add(const std::string& fullPath, const DirEntry& entry, const std::string& pathString, JobControl& control,
             std::function<void(bool, const std::string&)> done) {
        // Unreadable files are skipped without a word. The file is opened
        // again by the worker, so that members waiting for a thread hold no
        // descriptor.
        std::FILE* probe = openSource(fullPath);
        if (probe == nullptr) return;
        std::fclose(probe);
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
                member->unreadable = true;  // since the walk
                return;
            }
            member->crc = encryptMemberAt(keys, cipher, {fileno(source), 0}, data, size, member->added.entry.iv.data(),
                                          &control, &member->status);
            std::fclose(source);
        };
        f.pool.submit(std::move(work), [this, member, entry, pathString, folded, done = std::move(done)] {
            Flight& fl = *flight_;
            fl.keys.erase(fl.keys.find(folded));
            record(*member, entry, pathString, folded, done);
            // One at a time, the next member goes where this one ended.
            if (fl.pool.threads() == 1) fl.planned = fl.cursor;
        });
    }

    void record(InFlight& member, const DirEntry& entry, const std::string& pathString, const std::string& folded,
                const std::function<void(bool, const std::string&)>& done) {
        Flight& f = *flight_;
        if (f.stopped) return;
        AddedMember& added = member.added;
        const StreamStatus& st = member.status;
        if (st.writeError == 0 && st.cancelled) {
            f.stopped = true;  // nothing of it is kept, nor of the members after it
            return;
        }
        if (member.unreadable) return;  // skipped as an unreadable file is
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
        for (const AddedMember& added : added_) recordAddedMember(doc_, added);
        doc_.keys().releaseDiamond2();
    }

    AddSettings settings_;
    std::unique_ptr<Flight> flight_;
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
            startFlight(control);
            walkFolder(pattern, record_.mask, recurse, [&](const std::string& directory, const DirEntry& entry) {
                const std::string memberPath = memberPathFromDirectory(directory);
                const std::string key = memberPath + upperAscii(entry.name);
                if (halted(control)) return !(stopped = true);
                if (taken(key)) {
                    later([this, key] { fail(key + std::string(kAlreadyExists), key, MemberResult::AlreadyExists); });
                    return true;
                }
                const std::string pathString = record_.saveFolderInfo != 0 ? memberPath : std::string();
                if (const std::string_view refusal = this->refusal(entry, pathString); !refusal.empty()) {
                    const std::string shown = pathString + upperAscii(entry.name);
                    later([this, shown, refusal] { fail(shown + std::string(refusal), shown, MemberResult::Refused); });
                    return true;
                }
                add(directory + entry.name, entry, pathString, control,
                    [this](bool, const std::string& line) { outcome_.results += line; });
                return true;
            });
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
        startFlight(control);
        const bool complete = addFound(found, control);
        if (!endFlight() || !complete) cancelled();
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
    // False when a cancel request stopped it.
    bool addFound(const std::vector<std::pair<SplitPath, std::vector<DirEntry>>>& found, JobControl& control) {
        for (const auto& [split, entries] : found) {
            const std::string memberPath = memberPathFromDirectory(split.directory);
            // The duplicate test looks up the path as given, wildcards and all.
            const std::string givenKey = memberPath + upperAscii(split.name);
            for (const DirEntry& entry : entries) {
                if (entry.attributes != kAttrArchive) continue;
                if (halted(control)) return false;
                if (taken(givenKey)) {
                    later([this, givenKey] {
                        show(Shown::Results, givenKey + std::string(kAlreadyExists));
                        outcome_.record(givenKey, MemberResult::AlreadyExists);
                    });
                    continue;
                }
                if (const std::string_view refusal = this->refusal(entry, memberPath); !refusal.empty()) {
                    const std::string shown = memberPath + upperAscii(entry.name);
                    later([this, shown, refusal] {
                        show(Shown::Results, shown + std::string(refusal));
                        outcome_.record(shown, MemberResult::Refused);
                    });
                    continue;
                }
                add(split.directory + entry.name, entry, memberPath, control,
                    [this](bool added, const std::string& line) {
                        if (added && settings_.scramble) show(Shown::Message, added_.back().storedName);
                        if (!line.empty()) show(Shown::Results, line);
                    });
            }
        }
        return true;
    }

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
