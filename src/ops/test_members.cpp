#include "ops/test_members.h"

#include <optional>
#include <string>

#include "archive/catalogue.h"
#include "ops/document_job.h"
#include "ops/jobs.h"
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

    bool prepare() override {
        total_ = sizeOfSelectedMembers(doc_);
        if (!setUpKeys(doc_, KeyPurpose::ForExisting)) return false;
        // Looked up by the key as stored: archives made elsewhere may hold
        // lower-case letters.
        keys_ = selectedKeys(doc_);
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control) override {
        control.setTotal(total_);
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (control.cancelRequested()) return noteCancelled({keys_.begin() + static_cast<long>(i), keys_.end()});
            const std::string& name = keys_[i];
            control.setItem("Testing: " + name);
            std::FILE* data = doc_.archiveFile();
            std::optional<EntryHeader> entry = look(doc_.lookUpSaved(name));
            if (!entry) {
                entry = look(doc_.lookUpPending(name));
                data = doc_.dataWorkFile();
            }
            if (!entry) {
                outcome_.recordUnreported(name, MemberResult::NotFound);
                continue;
            }
            if (!passwordOpens(doc_, *entry)) {
                fail(name + std::string(kInvalidPassword), name, MemberResult::WrongPassword);
                continue;
            }
            StreamStatus status;
            const std::uint32_t crc = checkMemberIn(doc_, *entry, data, &control, &status);
            if (status.cancelled) return noteCancelled({keys_.begin() + static_cast<long>(i), keys_.end()});
            if (crc == entry->crc32) {
                outcome_.results += name + std::string(kPassed);
                outcome_.record(name, MemberResult::Done);
            } else {
                control.setItem(name + std::string(kFailedCrc));
                fail(name + std::string(kFailed), name, MemberResult::Damaged);
            }
        }
    }

    void finish() override {
        doc_.keys().releaseDiamond2();
        restoreStatus(doc_);
        showDeferred();
        if (!outcome_.results.empty()) doc_.ui().showResults(outcome_.results);
    }

private:
    std::optional<EntryHeader> look(const Result<std::optional<EntryHeader>>& found) {
        if (found) return *found;
        defer(missingWorkFileMessage(found.error()));
        return std::nullopt;
    }

    std::uint64_t total_ = 0;
    std::vector<std::string> keys_;
};

}  // namespace

std::unique_ptr<Job> makeTestJob(ArchiveDocument& doc) { return std::make_unique<TestJob>(doc); }

OperationOutcome testSelected(ArchiveDocument& doc, JobControl* control) {
    TestJob job(doc);
    return runInline(doc, job, control);
}

}  // namespace tess
