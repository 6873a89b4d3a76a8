#pragma once
// Output for scripts: JSON Lines, one object per member and line, so that a
// script can read members as they come (`jq -c`, `while read`).
#include <string>
#include <string_view>

#include "archive/document.h"
#include "ops/outcome.h"

namespace tess::cli {

// `bytes` as a JSON string, quotes included. Member names are 8-bit and in
// no declared encoding: valid UTF-8 passes unchanged; every other byte from
// 0x80 up is read as Latin-1 and written as "\u00XX"; control characters
// (C0, DEL and C1) are escaped too, so the text is safe on a terminal.
std::string jsonString(std::string_view bytes);

// True when `bytes` is valid UTF-8 (ASCII included).
bool isUtf8(std::string_view bytes);

// One line per row of the member list, in list order (newest first):
// {"key":...,"size":...,"stored_size":...,"modified":"YYYY-MM-DDThh:mm:ss",
//  "cipher":...,"digest":...,"scrambled":...}; a key that is not valid
// UTF-8 also gets "key_hex", its exact bytes in hexadecimal.
std::string jsonListing(ArchiveDocument& doc);

// The line of one member a test was asked for, written in list order as the
// run goes: {"key":...,"result":...} with "error" (the system's reason) when
// there is one.
std::string jsonOutcome(std::string_view key, MemberResult result, int error);

}  // namespace tess::cli
