#pragma once
// What the ways of adding share: one file becomes a member (data written to
// the data working file, entry to the pending catalogue). The header list and
// the rows are the job's finish()'s business, so this runs on a worker.
#include <cstdio>
#include <string>
#include <string_view>

#include "archive/document.h"
#include "platform/dir_search.h"

namespace tess {

struct AddedMember {
    std::string key;                  // path string + name string, plain text
    std::string storedName;           // the name bytes as written (scrambled when names are)
    EntryHeader entry;                // as written to the pending catalogue
    std::uint64_t pendingOffset = 0;  // where (once written)
    bool written = false;             // the member is complete in both working files
    bool cancelled = false;           // a cancel request stopped it; nothing of it is kept
    int error = 0;                    // errno when its data or entry could not be written
    int readError = 0;                // errno when the file could not be read to its end (nothing kept)
};

// The result-line phrase after the key for data beyond the format's 32-bit offsets.
inline constexpr std::string_view kTooLarge = " too large, not added\r\n";

// Why a file cannot become a member of this format, if it cannot: a name or
// path string with a byte below 0x20 or 0x7F, a path or name string longer
// than a reader accepts, or an archive that would pass the 32-bit offsets
// with it. `savedEnd` is the length the saved archive would have without it:
// the data laid out so far (members still being written count with their
// full size), the old members the save keeps and every catalogue entry, its
// own included. The text is the result-line phrase after the key.
std::string_view addRefusal(const DirEntry& found, std::string_view pathString, std::uint64_t savedEnd);

// What every member of one add is made with, settled in the job's prepare().
struct AddSettings {
    Cipher cipher = Cipher::Diamond2;
    Hash hash = Hash::Md5;
    bool scramble = false;
};

// One member in two halves, for members written by another thread at offsets
// laid out in advance. beginMember (in list order) names the member and draws
// its verifier fill and IV; once the data are at entry.dataStart,
// completeMember records the bytes actually stored and writes the entry to
// the pending catalogue (`added` then has `written` or `error` set; the data
// are the caller's to cut back).
AddedMember beginMember(ArchiveStore& store, const DirEntry& found, std::string_view pathString,
                        std::uint64_t dataStart);
void completeMember(ArchiveStore& store, AddedMember& added, const DirEntry& found, std::string_view pathString,
                    const AddSettings& settings, std::uint32_t crc, std::uint64_t stored);

// Hands a written member over to the lists: header list, then a row on top.
void recordAddedMember(ArchiveDocument& doc, const AddedMember& added);

}  // namespace tess
