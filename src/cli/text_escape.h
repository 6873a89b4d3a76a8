#pragma once
// Texts from an archive (member keys, scrambled names) may hold any byte; a
// terminal must not receive them raw, or a crafted name could send it control
// sequences.
#include <cstdint>
#include <string>
#include <string_view>

namespace tess::cli {

// The length of the valid UTF-8 sequence of two to four bytes that starts at
// `at` (its code point in `codePoint`), or 0 when none starts there (ASCII
// included).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at, std::uint32_t& codePoint);

// One line of output (a name, a list cell, a message): every control
// character, newlines included, DEL, C1 controls and bytes that are not valid
// UTF-8 become "\xNN". Printable ASCII and valid UTF-8 pass unchanged.
std::string escapeForTerminal(std::string_view text);
// The same escaping appended to `out`, and the length it would have, for
// listings that must not copy each name.
void appendEscapedForTerminal(std::string& out, std::string_view text);
std::size_t escapedLength(std::string_view text);

// Result lines and message texts, whose lines end with "\r\n": each such line
// end becomes "\n", and everything else is escaped as by escapeForTerminal, so a
// lone newline inside a name cannot start a line of its own.
std::string escapeLines(std::string_view text);

}  // namespace tess::cli
