#include "ops/job.h"

#include "archive/document.h"
#include "ops/document_job.h"

namespace tess {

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
