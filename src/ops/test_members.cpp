#include "ops/test_members.h"

#include <optional>
#include <string>

#include "archive/catalogue.h"
#include "ops/operation_support.h"
#include "ops/size_scan.h"

namespace tess {

namespace {
constexpr std::string_view kInvalidPassword = " invalid password\r\n";
constexpr std::string_view kPassed = " passed integrity test\r\n";
constexpr std::string_view kFailed = " failed integrity test\r\n";
constexpr std::string_view kFailedCrc = ": FAILED CRC32";
}  // namespace

OperationOutcome testSelected(ArchiveDocument& doc) {
    OperationOutcome outcome;
    std::string results;
    doc.progress().reset();
    sizeOfSelectedMembers(doc);
    if (doc.setUpKeys(KeyPurpose::ForExisting)) {
        outcome.ran = true;
        doc.progressWindow().create();
        const MemberList& rows = doc.members();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (!rows.isSelected(row)) continue;
            const std::string name = upperAscii(rows.keyAt(row));
            doc.progressWindow().setItemText("Testing: " + name);
            std::optional<EntryHeader> entry = doc.findInSaved(name);
            std::FILE* data = doc.archiveFile();
            if (!entry) {
                entry = doc.findInPending(name);
                data = doc.dataWorkFile();
            }
            if (!entry) continue;
            if (!passwordOpens(doc, *entry)) {
                results += name + std::string(kInvalidPassword);
                ++outcome.failed;
            } else if (checkMemberIn(doc, *entry, data) == entry->crc32) {
                results += name + std::string(kPassed);
                ++outcome.succeeded;
            } else {
                std::string text = name;
                text += kFailedCrc;
                doc.progressWindow().setItemText(text);
                results += name + std::string(kFailed);
                ++outcome.failed;
            }
        }
        doc.progressWindow().destroy();
    }
    doc.keys().releaseDiamond2();
    restoreStatus(doc);
    doc.progress().reset();
    if (!results.empty()) doc.ui().showResults(results);
    return outcome;
}

}  // namespace tess
