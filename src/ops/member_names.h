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

}  // namespace tess
