#include "ops/delete_members.h"

#include <optional>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "ops/operation_support.h"

namespace tess {

namespace {

constexpr std::string_view kInvalidPassword = " invalid password\r\n";
constexpr std::size_t kRowTextLimit = 255;

}  // namespace

OperationOutcome deleteSelected(ArchiveDocument& doc) {
    OperationOutcome outcome;
    if (doc.refuseChangeIfReadOnly()) return outcome;
    if (!doc.setUpKeys(KeyPurpose::ForExisting)) return outcome;
    outcome.ran = true;
    std::string results;
    MemberList& rows = doc.members();
    std::vector<bool> remove(rows.size(), false);
    // Last row first, as the rows to be visited must not move under a removal.
    for (std::size_t row = rows.size(); row-- > 0;) {
        if (!rows.isSelected(row)) continue;
        const std::string key = upperAscii(std::string_view(rows.keyAt(row)).substr(0, kRowTextLimit));
        showStatus(doc, "Deleting: " + key);
        const std::optional<EntryHeader> entry = doc.findInSaved(key);
        if (!entry) continue;
        if (!passwordOpens(doc, *entry)) {
            results += key + std::string(kInvalidPassword);
            ++outcome.failed;
            continue;
        }
        remove[row] = true;
        doc.deleted().append(key);
        doc.headers().remove(key);
        doc.setModified();
        ++outcome.succeeded;
    }
    // One pass at the end: removing rows one by one from the middle of the
    // list would cost time in proportion to the rows for each.
    if (outcome.succeeded > 0) {
        rows.removeMarked(remove);
        doc.ui().memberListChanged();
    }
    if (!results.empty()) doc.ui().showResults(results);
    return outcome;
}

}  // namespace tess
