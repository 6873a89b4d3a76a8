#include "ops/job.h"

#include "archive/document.h"
#include "ops/operation_support.h"

namespace tess {

DocumentJob::DocumentJob(ArchiveDocument& doc) : doc_(doc), store_(doc.store()) {}

bool DocumentJob::prepare() { return prepare(doc_); }

void DocumentJob::run(JobControl& control) { run(control, store_); }

void DocumentJob::finish() { finish(doc_); }

void DocumentJob::fail(std::string line, const std::string& key, MemberResult result, int error) {
    outcome_.results += line;
    outcome_.record(key, result, error);
}

void DocumentJob::noteCancelled(const std::vector<std::string>& rest) {
    outcome_.cancelled = true;
    for (const std::string& key : rest) outcome_.record(key, MemberResult::Cancelled);
    outcome_.results += kCancelledLine;
}

void DocumentJob::showDeferred(ArchiveDocument& doc) {
    for (const DeferredMessage& m : deferred_) doc.ui().messageBox(m.text, m.caption, m.icon);
    deferred_.clear();
}

OperationOutcome runJobInline(ArchiveDocument& doc, Job& job, JobControl& control) {
    // One job at a time: a second one is refused before it asks for anything.
    if (doc.isBusy()) return OperationOutcome{};
    if (job.prepare()) {
        if (doc.beginJob()) {
            try {
                job.run(control);
            } catch (...) {
                doc.endJob();
                throw;
            }
            doc.endJob();
        }
    }
    job.finish();
    return job.outcome();
}

std::vector<MemberEntry> selectedMembers(const ArchiveDocument& doc) {
    std::vector<MemberEntry> members;
    const MemberList& rows = doc.members();
    for (std::size_t row = 0; row < rows.size(); ++row)
        if (rows.isSelected(row)) members.push_back(rows.memberAt(row));
    return members;
}

std::vector<std::string> keysFrom(const std::vector<MemberEntry>& members, std::size_t first) {
    std::vector<std::string> keys;
    for (std::size_t i = first; i < members.size(); ++i) keys.push_back(members[i].key);
    return keys;
}

}  // namespace tess
