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
        members_.emplace(doc);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
        control.setTotal(total_);
        if (store.dataWorkFile() != nullptr) std::fflush(store.dataWorkFile());
        // Members are checked several at once; their results come back in
        // list order, and none after a member whose check was cancelled.
        OrderedRun run(control, OrderedRun::AfterStop::Drop);
        const std::size_t recorded = run.each(members_->size(), [&](std::size_t i) { member(run, store, i, control); });
        if (recorded < members_->size()) {
            for (std::size_t i = recorded; i < members_->size(); ++i)
                outcome_.record(members_->key(i), MemberResult::Cancelled);
            noteCancelled();
        }
    }

    void finish(ArchiveDocument& doc) override {
        doc.store().keys().releaseDiamond2();
        restoreStatus(doc);
        showDeferred(doc);
        if (!outcome_.results.empty()) doc.ui().showResultsWithSummary(outcome_.results, testSummary(outcome_));
    }

private:
    // A member's data this long or shorter is checked in less time than it
    // takes to wake a worker for it.
    static constexpr std::uint32_t kSmallMember = 16 * 1024;

    void member(OrderedRun& run, ArchiveStore& store, std::size_t index, JobControl& control) {
        // A view into the header list, which stays put while the job runs.
        const std::string_view name = members_->key(index);
        control.setItem("Testing: ", name);
        const std::optional<EntryPlace> place = members_->place(index);
        // Saved members are read from the archive, those added since from
        // the data working file.
        std::FILE* data = place && place->pending ? store.dataWorkFile() : store.archiveFile();
        const std::optional<EntryHeader> entry = place ? look(run, store.lookUpEntry(*place)) : std::nullopt;
        if (!entry) return run.later([this, name] { outcome_.recordUnreported(name, MemberResult::NotFound); });
        if (!passwordOpens(store.keys(), *entry))
            return run.later([this, name] {
                fail(std::string(name) + std::string(kInvalidPassword), name, MemberResult::WrongPassword);
            });
        auto check = std::make_shared<MemberRun>();
        const KeySet& keys = store.keys();
        auto work = [check, &keys, e = *entry, fd = fileno(data), &control] {
            if (control.cancelRequested())
                check->cancelled = true;
            else
                *check = decryptEntryAt(keys, e, fd, {}, &control);
        };
        auto record = [this, &run, check, name, crc32 = entry->crc32, &control] {
            if (check->cancelled) return run.stop();
            if (check->crc == crc32) {
                // One line buffer for every member that passes.
                line_.assign(name);
                line_.append(kPassed);
                outcome_.addResults(line_);
                outcome_.record(name, MemberResult::Done);
            } else {
                control.setItem(name, kFailedCrc);
                fail(std::string(name) + std::string(kFailed), name, MemberResult::Damaged);
            }
        };
        if (entry->storedSize <= kSmallMember)
            run.submitSmall(std::move(work), std::move(record));
        else
            run.submit(std::move(work), std::move(record));
    }

    std::optional<EntryHeader> look(OrderedRun& run, const Result<std::optional<EntryHeader>>& found) {
        if (found) return *found;
        run.later([this, m = missingWorkFileMessage(found.error())] { defer(m); });
        return std::nullopt;
    }

    std::uint64_t total_ = 0;
    std::optional<SelectedMembers> members_;
    std::string line_;
};

}  // namespace

std::unique_ptr<Job> makeTestJob(ArchiveDocument& doc) { return std::make_unique<TestJob>(doc); }

}  // namespace tess
