#pragma once
// Pieces every member operation shares: status-bar texts, the password
// verifier test and running a member's data through its cipher.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "archive/document.h"

namespace tess {

// Shows a text in the status bar when there is one.
void showStatus(ArchiveDocument& doc, std::string_view text);
// Puts the status summary back after an operation wrote its own texts.
void restoreStatus(ArchiveDocument& doc);

// True when the verifier of the operation's password over the entry's IV equals
// the stored one, for the digest named by the entry's flags.
bool passwordOpens(ArchiveDocument& doc, const EntryHeader& entry);

// Decrypts the member whose data lie in `data` into `out` (written from its
// current position); returns the CRC-32 of the plaintext and counts the bytes
// as finished.
std::uint32_t decryptMemberInto(ArchiveDocument& doc, const EntryHeader& entry, std::FILE* data, std::FILE* out);
// Decrypts without writing; the data file's position is restored afterwards.
std::uint32_t checkMemberIn(ArchiveDocument& doc, const EntryHeader& entry, std::FILE* data);

}  // namespace tess
