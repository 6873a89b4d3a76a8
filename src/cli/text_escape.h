#pragma once
// Texts from an archive (member keys, scrambled names) may hold any byte; a
// terminal must not receive them raw, or a crafted name could send it control
// sequences.
#include <string>
#include <string_view>

namespace tess::cli {

// Line ends "\r\n" become "\n"; other control characters, DEL, C1 controls and
// bytes that are not valid UTF-8 become "\xNN". Printable ASCII and valid
// UTF-8 pass unchanged.
std::string escapeForTerminal(std::string_view text);

}  // namespace tess::cli
