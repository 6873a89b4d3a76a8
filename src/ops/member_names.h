#pragma once
// Member keys come from the archive file, so they are untrusted: before one is
// turned into a file name on disk it must be split into harmless parts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// The key's parts between backslashes, the leading backslash of a stored path
// dropped ("\DOCS\A.TXT" -> DOCS, A.TXT; "A.TXT" -> A.TXT). Nothing when any
// part is empty, "." or "..", or the key holds a NUL or a "/": such a key
// could name a place outside the folder it is extracted to.
std::optional<std::vector<std::string>> safeKeyParts(std::string_view key);

// A member named by the user rather than by a file on disk (one stored from
// standard input): its path string and its name, upper case as every added
// member's. "docs/report.txt" and "\DOCS\REPORT.TXT" give "\DOCS\" and
// "REPORT.TXT"; "report.txt" gives the name alone, as a file added without
// its folders. Nothing for a name safeKeyParts() refuses (an empty part, "."
// or ".."), which could not be extracted with its folders.
struct NewMemberName {
    std::string pathString;
    std::string name;
    [[nodiscard]] std::string key() const { return pathString + name; }
};
std::optional<NewMemberName> newMemberName(std::string_view typed);

}  // namespace tess
