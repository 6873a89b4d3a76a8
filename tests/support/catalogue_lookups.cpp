/*
 * Wraps the store's saved and pending look-ups so that a found entry is returned, while an error
 * becomes a message box and an empty result.
 */
#include "support/catalogue_lookups.h"

namespace tess {

namespace {

std::optional<EntryHeader> shown(ArchiveDocument& doc, const Result<std::optional<EntryHeader>>& found) {
    if (found) return *found;
    // A missing lock key gets the fixed text; any other error shows its subject.
    if (found.error().code == ErrorCode::NoLockKey)
        doc.ui().messageBox(kNoLockKeyText, "ERROR", MessageIcon::Error);
    else
        doc.ui().messageBox(found.error().subject, "DNE", MessageIcon::None);
    return std::nullopt;
}

}  // namespace

std::optional<EntryHeader> findInSaved(ArchiveDocument& doc, std::string_view key) {
    return shown(doc, doc.store().lookUpSaved(key));
}

std::optional<EntryHeader> findInPending(ArchiveDocument& doc, std::string_view key) {
    return shown(doc, doc.store().lookUpPending(key));
}

}  // namespace tess
