#pragma once
// The procedure both ways of adding share: one file, already open for reading,
// becomes a member (data appended to the data working file, entry to the
// pending catalogue, row to the list).
#include <cstdio>
#include <string>
#include <string_view>

#include "archive/document.h"
#include "platform/dir_search.h"

namespace tess {

struct AddedMember {
    std::string key;         // path string + name string, plain text
    std::string storedName;  // the name bytes as written (scrambled when names are)
    bool written = false;    // false: the pending catalogue could not be written
};

// The result-line phrase after the key for a member whose entry could not be written.
inline constexpr std::string_view kEntryNotWritten = " could not be written\r\n";

// Why a file cannot become a member of this format, if it cannot: a path or
// name string longer than a reader accepts, or data beyond the 32-bit offsets.
// The text is the result-line phrase after the key.
std::string_view addRefusal(ArchiveDocument& doc, const DirEntry& found, std::string_view pathString);

// Encrypts `source` (closed here) and records the member. When its entry
// cannot be written, its row is taken back and nothing else records it. `found` is the
// directory-search entry of the file, `pathString` the member path ("\DOCS\" or
// empty). Ends the program when no cipher or no hash is chosen.
AddedMember addOneFile(ArchiveDocument& doc, std::FILE* source, const DirEntry& found, std::string_view fullPath,
                       std::string_view pathString);

}  // namespace tess
