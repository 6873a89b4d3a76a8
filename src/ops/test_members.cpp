#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/catalogue.h"
#include "archive/document.h"
#include "ops/job.h"
#include "ops/jobs.h"
#include "ops/operation_support.h"
#include "ops/ordered_run.h"
#include "ops/result_summary.h"
#include "ops/size_scan.h"

namespace tess {

namespace {

constexpr std::string_view kInvalidPassword = " invalid password\r\n";
constexpr std::string_view kPassed = " passed integrity test\r\n";
constexpr std::string_view kFailed = " failed integrity test\r\n";
constexpr std::string_view kFailedCrc = ": FAILED CRC32";

class TestJob final : public DocumentJob {
public:
    explicit TestJob(ArchiveDocument& doc) : DocumentJob(doc) {}

    bool prepare(ArchiveDocument& doc) override {
        total_ = sizeOfSelectedMembers(doc);
        if (!setUpKeys(doc, KeyPurpose::ForExisting)) return false;
        // Each row's own entry: archives made elsewhere may hold one key twice.
        members_ = selectedMembers(doc);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
        control.setTotal(total_);
        if (store.dataWorkFile() != nullptr) std::fflush(store.dataWorkFile());
        // Members are checked several at once; their results come back in
        // list order, and none after a member whose check was cancelled.
        OrderedRun run(control, OrderedRun::AfterStop::Drop);
        const std::size_t recorded = run.each(members_.size(), [&](std::size_t i) { member(run, store, i, control); });
        if (recorded < members_.size()) noteCancelled(keysFrom(members_, recorded));
    }

    void finish(ArchiveDocument& doc) override {
        doc.store().keys().releaseDiamond2();
        restoreStatus(doc);
        showDeferred(doc);
        if (!outcome_.results.empty()) doc.ui().showResultsWithSummary(outcome_.results, testSummary(outcome_));
    }

private:
    void member(OrderedRun& run, ArchiveStore& store, std::size_t index, JobControl& control) {
        const MemberEntry& m = members_[index];
        const std::string& name = m.key;
        control.setItem("Testing: " + name);
        // Saved members are read from the archive, those added since from
        // the data working file.
        std::FILE* data = m.place && m.place->pending ? store.dataWorkFile() : store.archiveFile();
        const std::optional<EntryHeader> entry = m.place ? look(run, store.lookUpEntry(*m.place)) : std::nullopt;
        if (!entry) return run.later([this, name] { outcome_.recordUnreported(name, MemberResult::NotFound); });
        if (!passwordOpens(store.keys(), *entry))
            return run.later(
                [this, name] { fail(name + std::string(kInvalidPassword), name, MemberResult::WrongPassword); });
        auto check = std::make_shared<MemberRun>();
        const KeySet& keys = store.keys();
        auto work = [check, &keys, e = *entry, fd = fileno(data), &control] {
            if (control.cancelRequested())
                check->cancelled = true;
            else
                *check = decryptEntryAt(keys, e, fd, {}, &control);
        };
        run.submit(std::move(work), [this, &run, check, name, crc32 = entry->crc32, &control] {
            if (check->cancelled) return run.stop();
            if (check->crc == crc32) {
                outcome_.results += name + std::string(kPassed);
                outcome_.record(name, MemberResult::Done);
            } else {
                control.setItem(name + std::string(kFailedCrc));
                fail(name + std::string(kFailed), name, MemberResult::Damaged);
            }
        });
    }

    std::optional<EntryHeader> look(OrderedRun& run, const Result<std::optional<EntryHeader>>& found) {
        if (found) return *found;
        run.later([this, m = missingWorkFileMessage(found.error())] { defer(m); });
        return std::nullopt;
    }

    std::uint64_t total_ = 0;
    std::vector<MemberEntry> members_;
};

}  // namespace

std::unique_ptr<Job> makeTestJob(ArchiveDocument& doc) { return std::make_unique<TestJob>(doc); }

}  // namespace tess
