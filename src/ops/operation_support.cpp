#include "ops/operation_support.h"

#include "crypto/digest.h"
#include "crypto/member_stream.h"

namespace tess {

void showStatus(ArchiveDocument& doc, std::string_view text) {
    if (doc.ui().hasStatusBar()) doc.ui().setStatusText(text);
}

void restoreStatus(ArchiveDocument& doc) { showStatus(doc, doc.statusText()); }

bool passwordOpens(ArchiveDocument& doc, const EntryHeader& entry) {
    return verifierMatches(hashCodeOf(entry.flags), doc.keys().password(), entry.iv.data(), entry.verifier.data());
}

std::uint32_t decryptMemberInto(ArchiveDocument& doc, const EntryHeader& entry, std::FILE* data, std::FILE* out) {
    std::fseek(data, static_cast<long>(entry.dataStart), SEEK_SET);
    const std::uint32_t crc = decryptMember(doc.keys(), cipherCodeOf(entry.flags), data, out, entry.storedSize,
                                            entry.iv.data(), doc.progress());
    doc.progress().finished += entry.storedSize;
    return crc;
}

std::uint32_t checkMemberIn(ArchiveDocument& doc, const EntryHeader& entry, std::FILE* data) {
    const long previous = std::ftell(data);
    std::fseek(data, static_cast<long>(entry.dataStart), SEEK_SET);
    const std::uint32_t crc =
        checkMember(doc.keys(), cipherCodeOf(entry.flags), data, entry.storedSize, entry.iv.data(), doc.progress());
    std::fseek(data, previous, SEEK_SET);
    doc.progress().finished += entry.storedSize;
    return crc;
}

}  // namespace tess
