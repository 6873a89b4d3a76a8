#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/document.h"
#include "ops/job.h"
#include "ops/jobs.h"
#include "ops/operation_support.h"

namespace tess {

namespace {

constexpr std::string_view kInvalidPassword = " invalid password\r\n";

// The worker only decides which members go (their verifiers are checked
// against the catalogue copy); finish() changes the lists and the rows.
class DeleteJob final : public DocumentJob {
public:
    explicit DeleteJob(ArchiveDocument& doc) : DocumentJob(doc) {}

    bool prepare(ArchiveDocument& doc) override {
        if (doc.refuseChangeIfReadOnly()) return false;
        if (!setUpKeys(doc, KeyPurpose::ForExisting)) return false;
        const MemberList& rows = doc.members();
        // Last row first, as the rows were always visited. Each row stands
        // for its own entry: of two entries of one key, each is checked
        // against its own verifier and deleted alone.
        rows.forEachSelected([&](std::size_t row) { candidates_.push_back({row, rows.memberAt(row)}); });
        std::reverse(candidates_.begin(), candidates_.end());
        outcome_.ran = true;
        return true;
    }

    // Deleting only checks verifiers and edits lists: its items go to the
    // status bar, with no progress window.
    [[nodiscard]] bool showsProgress() const override { return false; }

    void run(JobControl& control, ArchiveStore& store) override {
        control.setTotal(candidates_.size());
        for (std::size_t i = 0; i < candidates_.size(); ++i) {
            const Candidate& c = candidates_[i];
            const std::string& key = c.member.key;
            if (control.cancelRequested()) {
                std::vector<std::string> rest;
                for (std::size_t j = i; j < candidates_.size(); ++j) rest.push_back(candidates_[j].member.key);
                return noteCancelled(rest);
            }
            lastItem_ = "Deleting: " + key;
            control.setItem(lastItem_);
            control.addDone(1);
            // Added since the open (or not listed at all): its row stays, as it always did.
            if (!c.member.place || c.member.place->pending) {
                outcome_.recordUnreported(key, MemberResult::NotFound);
                continue;
            }
            const Result<std::optional<EntryHeader>> entry = store.lookUpEntry(*c.member.place);
            if (!entry) defer(missingWorkFileMessage(entry.error()));
            if (!entry) {
                outcome_.record(key, MemberResult::IoError);
                continue;
            }
            if (!*entry) {
                outcome_.recordUnreported(key, MemberResult::NotFound);
                continue;
            }
            if (!passwordOpens(store.keys(), **entry)) {
                fail(key + std::string(kInvalidPassword), key, MemberResult::WrongPassword);
                continue;
            }
            chosen_.push_back(i);
            outcome_.record(key, MemberResult::Done);
        }
    }

    void finish(ArchiveDocument& doc) override {
        // The status bar is left on the last member looked at, as it always was.
        if (!lastItem_.empty()) showStatus(doc, lastItem_);
        showDeferred(doc);
        if (!chosen_.empty()) {
            std::vector<std::size_t> rows;
            rows.reserve(chosen_.size());
            for (std::size_t i : chosen_) rows.push_back(candidates_[i].row);
            doc.removeMembers(std::move(rows));
            doc.setModified();
        }
        if (!outcome_.results.empty()) doc.ui().showResults(outcome_.results);
    }

private:
    struct Candidate {
        std::size_t row;
        MemberEntry member;
    };
    std::vector<Candidate> candidates_;
    std::vector<std::size_t> chosen_;
    std::string lastItem_;
};

}  // namespace

std::unique_ptr<Job> makeDeleteJob(ArchiveDocument& doc) { return std::make_unique<DeleteJob>(doc); }

}  // namespace tess
