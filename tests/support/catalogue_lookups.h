#pragma once
// The catalogue look-ups as the tests ask them of an open document: exact,
// case-sensitive, first match wins. A missing working file is said in a
// message box naming it (caption "DNE"), scrambled names without a lock key
// in one with kNoLockKeyText, and nothing is found then.
#include <optional>
#include <string_view>

#include "archive/document.h"

namespace tess {

std::optional<EntryHeader> findInSaved(ArchiveDocument& doc, std::string_view key);
std::optional<EntryHeader> findInPending(ArchiveDocument& doc, std::string_view key);

}  // namespace tess
