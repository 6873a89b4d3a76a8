#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/document.h"
#include "ops/directory_chain.h"
#include "ops/job.h"
#include "ops/jobs.h"
#include "ops/member_names.h"
#include "ops/operation_support.h"
#include "ops/ordered_run.h"
#include "ops/result_summary.h"
#include "ops/size_scan.h"
#include "platform/dir_search.h"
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
    std::vector<std::string> folders;  // below the destination
    // The member's stored date and time. Worked out on the job's thread:
    // the local-time conversion is not safe to run on several at once.
    std::time_t modified = static_cast<std::time_t>(-1);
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
// path ("A.TXT") to the destination itself, first letter and all. Nothing is
// created yet: see enterTarget().
Target nameTarget(const std::string& destination, const std::vector<std::string>& parts, bool useFolderNames) {
    Target target;
    target.name = parts.back();
    if (useFolderNames) target.folders.assign(parts.begin(), parts.end() - 1);
    target.outputPath = destination + (useFolderNames ? joined(parts) : target.name);
    return target;
}

// Opens (creating them as needed) the folders the member goes to; called only
// once the member passed its verifier, so that a wrong password leaves no
// empty folders behind.
void enterTarget(Target& target, int destinationFd, FolderCache& cache) {
    target.status = cache.enter(destinationFd, target.folders);
    target.folder = cache.place.folder.get();
    // A link where the file would go could point anywhere.
    if (target.status == PlaceStatus::Ready && existingEntry(target.folder, target.name) == ExistingEntry::Link)
        target.status = PlaceStatus::Unsafe;
}

// Gives the written file the member's stored date and time (local time), as
// other archivers do; the stream is flushed first so that no later write
// changes it. False when the flush failed.
bool flushWithStoredTime(std::FILE* out, std::time_t modified) {
    if (std::fflush(out) != 0) return false;
    timespec times[2]{};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = modified;
    if (modified != static_cast<std::time_t>(-1)) (void)::futimens(::fileno(out), times);
    return true;
}

// How writing one member ended, with the errno of a write that failed.
enum class Written { Ok, NotOpened, Damaged, NotWritten, Cancelled };
struct WriteOutcome {
    Written written = Written::Ok;
    int error = 0;  // NotWritten: the system's reason
};

// `closed`: the output was flushed and closed without an error (errno then
// tells why not).
WriteOutcome outcomeOf(const MemberRun& run, bool closed) {
    if (run.cancelled) return {Written::Cancelled};
    if (run.writeError != 0) return {Written::NotWritten, run.writeError};
    if (!closed) return {Written::NotWritten, errno ? errno : EIO};
    return {Written::Ok};
}

// Decrypts into a new file. The output stays even when its CRC-32 differs;
// a file that could not be written completely, or whose writing was
// cancelled, is removed.
// `data` is the archive's descriptor; only the keys are read, so several
// members can be written at once.
WriteOutcome writeNewFile(const KeySet& keys, int data, const EntryHeader& entry, Target& target, JobControl& control) {
    if (target.status != PlaceStatus::Ready) return {Written::NotOpened};
    const Result<std::FILE*> made = createNewFile(target.folder, target.name);
    if (!made) return {Written::NotOpened};
    std::FILE* out = *made;
    const MemberRun run = decryptEntryAt(keys, entry, data, {fileno(out), 0}, &control);
    const bool flushed = run.complete() && flushWithStoredTime(out, target.modified);
    const bool closed = std::fclose(out) == 0 && (flushed || !run.complete());
    const WriteOutcome outcome = outcomeOf(run, closed);
    if (outcome.written != Written::Ok) {
        removeFile(target.folder, target.name);
        return outcome;
    }
    return {run.crc == entry.crc32 ? Written::Ok : Written::Damaged};
}

// Replaces an existing file only once the new content proved intact: it is
// decrypted into a temporary file beside the old one and renamed over it, so
// a wrong password, a damaged member, a failed write or a cancel leaves the
// old file as it was.
WriteOutcome replaceFile(const KeySet& keys, int data, const EntryHeader& entry, Target& target, ExistingEntry existing,
                         JobControl& control) {
    const int folder = target.folder;
    if (existing == ExistingEntry::File && !fileWritable(folder, target.name)) return {Written::NotOpened};
    const Result<TempFile> temp = createTempBeside(folder, std::filesystem::path(target.outputPath).parent_path());
    if (!temp) return {Written::NotOpened};
    const MemberRun run = decryptEntryAt(keys, entry, data, {fileno(temp->file), 0}, &control);
    const bool flushed = flushWithStoredTime(temp->file, target.modified) && std::ferror(temp->file) == 0;
    const bool closed = std::fclose(temp->file) == 0;
    const WriteOutcome outcome = outcomeOf(run, flushed && closed);
    if (outcome.written != Written::Ok) {
        discardTemp(folder, *temp);
        return outcome;
    }
    if (run.crc != entry.crc32) {
        discardTemp(folder, *temp);
        return {Written::Damaged};
    }
    return {replaceWithTemp(folder, *temp, target.name).ok() ? Written::Ok : Written::NotOpened};
}

// The extraction of the selected members, on the worker: reads the record
// and the keys as prepared, writes only below the destination.
class ExtractJob final : public DocumentJob {
public:
    explicit ExtractJob(ArchiveDocument& doc) : DocumentJob(doc) {}

    bool prepare(ArchiveDocument& doc) override {
        total_ = sizeOfSelectedMembers(doc);
        if (!setUpKeys(doc, KeyPurpose::ForExisting)) return false;
        if (!doc.ui().runExtractDialog(doc.extractRecord())) {
            doc.ui().messageBox("", "PATH NOT FOUND", MessageIcon::None);
            return false;
        }
        record_ = doc.extractRecord();
        members_ = selectedMembers(doc);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
        control.setTotal(total_);
        destination_ = record_.folder;
        destinationFd_ = openFolder(destination_);
        // A missing destination is made with the first member that passes its verifier.
        // Members are written several at once; their results come back here
        // in list order. A member whose writing was cancelled stops the run,
        // but those already written are whole and reported as extracted.
        OrderedRun run(control, OrderedRun::AfterStop::Record);
        const std::size_t planned =
            run.each(members_.size(), [&](std::size_t i) { member(run, store, members_[i], control); });
        if (planned < members_.size() || !cancelledKeys_.empty()) {
            const std::vector<std::string> rest = keysFrom(members_, planned);
            cancelledKeys_.insert(cancelledKeys_.end(), rest.begin(), rest.end());
            noteCancelled(cancelledKeys_);
        }
    }

    void finish(ArchiveDocument& doc) override {
        doc.store().keys().releaseDiamond2();
        restoreStatus(doc);
        showDeferred(doc);
        if (!outcome_.results.empty()) doc.ui().showResultsWithSummary(outcome_.results, extractSummary(outcome_));
    }

private:
    // A member whose writing a cancel request stopped (its output removed)
    // goes to cancelledKeys_; no member is started after it.
    void member(OrderedRun& run, ArchiveStore& store, const MemberEntry& m, JobControl& control) {
        const std::string& key = m.key;
        const std::optional<std::vector<std::string>> parts = safeKeyParts(key);
        if (!parts) return run.later([this, key] { fail(key + std::string(kUnsafeName), key, MemberResult::Unsafe); });
        Target target = nameTarget(destination_, *parts, record_.useFolderNames != 0);

        control.setItem("decrypting: ", key);
        if (!m.place) return run.later([this, key] { outcome_.recordUnreported(key, MemberResult::NotFound); });
        if (m.place->pending)
            return run.later([this, key] { fail(key + std::string(kNotSaved), key, MemberResult::NotFound); });
        const Result<std::optional<EntryHeader>> saved = store.lookUpEntry(*m.place);
        if (!saved) run.later([this, msg = missingWorkFileMessage(saved.error())] { defer(msg); });
        if (saved && *saved) {
            const EntryHeader& entry = **saved;
            if (!passwordOpens(store.keys(), entry))
                return run.later([this, key, path = target.outputPath] {
                    fail(path + std::string(kInvalidPassword), key, MemberResult::WrongPassword);
                });
            if (!destinationFd_.valid() && makeDirectoryChain(destination_)) destinationFd_ = openFolder(destination_);
            enterTarget(target, destinationFd_.get(), folders_);
            target.modified = fromDosDateTime(entry.date, entry.time);
            if (target.status == PlaceStatus::Unsafe)
                return run.later([this, key] { fail(key + std::string(kUnsafeName), key, MemberResult::Unsafe); });
            // An earlier member still being written goes to the same file:
            // whether it exists is known once that one is done.
            if (writing_.count(target.outputPath) != 0) run.settle();
            const ExistingEntry existing =
                target.status == PlaceStatus::Ready ? existingEntry(target.folder, target.name) : ExistingEntry::None;
            const bool exists = existing == ExistingEntry::File || existing == ExistingEntry::Other;
            if (exists && record_.overwrite == 0)
                return run.later([this, key, path = target.outputPath] {
                    fail(path + std::string(kDidNotOverwrite), key, MemberResult::AlreadyExists);
                });
            write(run, store, key, entry, std::move(target), existing, exists, control);
            return;
        }
        run.later([this, key] { outcome_.recordUnreported(key, MemberResult::NotFound); });
    }

    // Decrypts one member on the pool; its result is recorded in list order.
    void write(OrderedRun& run, ArchiveStore& store, const std::string& key, const EntryHeader& entry, Target target,
               ExistingEntry existing, bool exists, JobControl& control) {
        struct Writing {
            Target target;
            std::shared_ptr<UniqueFd> folder;  // the folder cache moves on while the member is written
            WriteOutcome outcome;
        };
        auto w = std::make_shared<Writing>();
        if (target.status == PlaceStatus::Ready) {
            // One descriptor per folder, shared by its members in flight.
            if (!sharedFolder_ || sharedFolders_ != folders_.folders) {
                sharedFolder_ = std::make_shared<UniqueFd>(::dup(target.folder));
                sharedFolders_ = folders_.folders;
            }
            w->folder = sharedFolder_;
            target.folder = w->folder->get();
            if (!w->folder->valid()) target.status = PlaceStatus::Unavailable;
        }
        w->target = std::move(target);
        writing_.insert(w->target.outputPath);
        const KeySet& keys = store.keys();
        const int data = fileno(store.archiveFile());
        auto work = [w, &keys, data, entry, existing, exists, &control] {
            if (control.cancelRequested()) {
                w->outcome = {Written::Cancelled};
                return;
            }
            w->outcome = exists ? replaceFile(keys, data, entry, w->target, existing, control)
                                : writeNewFile(keys, data, entry, w->target, control);
        };
        run.submit(std::move(work), [this, &run, w, key, &control] {
            writing_.erase(writing_.find(w->target.outputPath));
            const std::string& path = w->target.outputPath;
            switch (w->outcome.written) {
                case Written::Ok:
                    outcome_.record(key, MemberResult::Done);
                    break;
                case Written::Damaged:
                    control.setItem(path + std::string(kFailedIntegrity));
                    fail(path + std::string(kFailedIntegrity) + std::string(kLineEnd), key, MemberResult::Damaged);
                    break;
                case Written::NotOpened:
                    fail(path + std::string(kCouldNotBeOpened), key, MemberResult::IoError);
                    break;
                case Written::NotWritten:
                    fail(notWrittenLine(key, w->outcome.error), key, MemberResult::IoError, w->outcome.error);
                    break;
                case Written::Cancelled:
                    run.stop();
                    cancelledKeys_.push_back(key);
                    break;
            }
        });
    }

    std::uint64_t total_ = 0;
    ExtractRecord record_;
    std::vector<MemberEntry> members_;
    std::string destination_;
    UniqueFd destinationFd_;
    FolderCache folders_;
    std::shared_ptr<UniqueFd> sharedFolder_;        // of the members in flight, for
    std::vector<std::string> sharedFolders_;        // this folder below the destination
    std::vector<std::string> cancelledKeys_;        // in list order
    std::unordered_multiset<std::string> writing_;  // output paths of the members in flight
};

// The selected members' plaintext, one after another, to a stream (standard
// output of a pipeline). Nothing is written for a member whose verifier
// refuses the password; its CRC-32 is known only once its bytes are out, so a
// damaged member's bytes stay written and its result line says so. A stream
// that cannot be written to ends the job: the members after it are not
// processed.
class ExtractToStreamJob final : public DocumentJob {
public:
    ExtractToStreamJob(ArchiveDocument& doc, std::FILE* out) : DocumentJob(doc), out_(out) {}

    bool prepare(ArchiveDocument& doc) override {
        total_ = sizeOfSelectedMembers(doc);
        if (!setUpKeys(doc, KeyPurpose::ForExisting)) return false;
        members_ = selectedMembers(doc);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
        control.setTotal(total_);
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (control.cancelRequested()) return noteCancelled(keysFrom(i));
            const std::string& key = members_[i].key;
            control.setItem("decrypting: ", key);
            // Each row stands for its own entry, even where a key is stored twice.
            const std::optional<EntryPlace>& place = members_[i].place;
            if (!place) {
                outcome_.recordUnreported(key, MemberResult::NotFound);
                continue;
            }
            if (place->pending) {
                fail(key + std::string(kNotSaved), key, MemberResult::NotFound);
                continue;
            }
            const Result<std::optional<EntryHeader>> saved = store.lookUpEntry(*place);
            if (!saved) defer(missingWorkFileMessage(saved.error()));
            if (!saved || !*saved) {
                outcome_.recordUnreported(key, MemberResult::NotFound);
                continue;
            }
            const EntryHeader& entry = **saved;
            if (!passwordOpens(store.keys(), entry)) {
                fail(key + std::string(kInvalidPassword), key, MemberResult::WrongPassword);
                continue;
            }
            const MemberRun run =
                decryptEntryAt(store.keys(), entry, fileno(store.archiveFile()), MemberPlace::of(out_), &control);
            int error = run.writeError;
            if (error == 0 && !run.cancelled && std::fflush(out_) != 0) error = errno ? errno : EIO;
            if (run.cancelled) return noteCancelled(keysFrom(i));
            if (error != 0) {
                fail(notWrittenLine(key, error), key, MemberResult::IoError, error);
                for (std::size_t rest = i + 1; rest < members_.size(); ++rest)
                    outcome_.recordUnreported(members_[rest].key, MemberResult::Cancelled);
                return;
            }
            if (run.crc != entry.crc32) {
                control.setItem(key + std::string(kFailedIntegrity));
                fail(key + std::string(kFailedIntegrity) + std::string(kLineEnd), key, MemberResult::Damaged);
                continue;
            }
            outcome_.record(key, MemberResult::Done);
        }
    }

    void finish(ArchiveDocument& doc) override {
        doc.store().keys().releaseDiamond2();
        restoreStatus(doc);
        showDeferred(doc);
        if (!outcome_.results.empty()) doc.ui().showResults(outcome_.results);
    }

private:
    std::vector<std::string> keysFrom(std::size_t first) const {
        std::vector<std::string> keys;
        for (std::size_t i = first; i < members_.size(); ++i) keys.push_back(members_[i].key);
        return keys;
    }

    std::FILE* out_;
    std::uint64_t total_ = 0;
    std::vector<MemberEntry> members_;
};

class ViewJobImpl final : public ViewJob {
public:
    ViewJobImpl(ArchiveDocument& doc, MemberEntry member)
        : ViewJob(doc), key_(std::move(member.key)), place_(member.place) {}

    bool prepare(ArchiveDocument& doc) override {
        // Viewed members get a folder of their own, so that no member name can
        // land on one of the store's working files.
        viewFolder_ = doc.store().workDir() / kViewFolderName;
        (void)mkdir(viewFolder_.c_str(), 0700);
        if (!setUpKeys(doc, KeyPurpose::ForExisting)) return false;
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
        const std::optional<std::vector<std::string>> parts = safeKeyParts(key_);
        if (!parts) return fail(key_ + std::string(kUnsafeName), MemberResult::Unsafe);
        const std::string path = withTrailingSeparator(viewFolder_.string()) + parts->back();
        control.setItem("decrypting: ", key_);
        if (!place_) return outcome_.recordUnreported(key_, MemberResult::NotFound);
        if (place_->pending) return fail(key_ + std::string(kNotSaved), MemberResult::NotFound);
        const Result<std::optional<EntryHeader>> saved = store.lookUpEntry(*place_);
        if (!saved) defer(missingWorkFileMessage(saved.error()));
        if (saved && *saved) {
            const EntryHeader& entry = **saved;
            control.setTotal(entry.storedSize);
            if (!passwordOpens(store.keys(), entry))
                return fail(path + std::string(kInvalidPassword), MemberResult::WrongPassword);
            const UniqueFd folder = openFolder(viewFolder_.string());
            const Result<std::FILE*> made = folder.valid() ? createOrTruncateFile(folder.get(), parts->back())
                                                           : Result<std::FILE*>(ioError(EBADF, viewFolder_.string()));
            if (!made) return fail(path + std::string(kCouldNotBeOpened), MemberResult::IoError);
            std::FILE* out = *made;
            const MemberRun run =
                decryptEntryAt(store.keys(), entry, fileno(store.archiveFile()), {fileno(out), 0}, &control);
            const bool closed = std::fclose(out) == 0;
            const int closeError = closed ? 0 : errno;
            if (!run.complete() || !closed) {
                removeFile(folder.get(), parts->back());
                if (run.cancelled) {
                    outcome_.cancelled = true;
                    outcome_.record(key_, MemberResult::Cancelled);
                    outcome_.addResults(kCancelledLine);
                    return;
                }
                const int error = run.writeError != 0 ? run.writeError : closeError;
                return fail(notWrittenLine(key_, error), MemberResult::IoError, error);
            }
            if (run.crc != entry.crc32)
                return fail(path + std::string(kFailedIntegrity) + std::string(kLineEnd), MemberResult::Damaged);
            control.setItem(path);
            written_ = path;
            outcome_.record(key_, MemberResult::Done);
            return;
        }
        outcome_.recordUnreported(key_, MemberResult::NotFound);
    }

    void finish(ArchiveDocument& doc) override {
        doc.store().keys().releaseDiamond2();
        showDeferred(doc);
        if (!written_.empty()) {
            outputPath_ = written_;
            doc.registerViewTempFile(written_);
        }
        if (outcome_.ran) restoreStatus(doc);
        if (!outcome_.results.empty()) doc.ui().showResults(outcome_.results);
    }

    [[nodiscard]] const std::string& outputPath() const override { return outputPath_; }

private:
    void fail(std::string line, MemberResult result, int error = 0) {
        DocumentJob::fail(std::move(line), key_, result, error);
    }

    std::string key_;
    std::optional<EntryPlace> place_;
    std::filesystem::path viewFolder_;
    std::string written_;
    std::string outputPath_;
};

}  // namespace

std::unique_ptr<Job> makeExtractJob(ArchiveDocument& doc) { return std::make_unique<ExtractJob>(doc); }

std::unique_ptr<Job> makeExtractToStreamJob(ArchiveDocument& doc, std::FILE* out) {
    return std::make_unique<ExtractToStreamJob>(doc, out);
}

std::unique_ptr<ViewJob> makeViewJob(ArchiveDocument& doc, MemberEntry member) {
    return std::make_unique<ViewJobImpl>(doc, std::move(member));
}

}  // namespace tess
