#pragma once
// The program's command line: an archive to open, or the option that removes
// the desktop association. Kept free of Qt so the rules can be tested as a table.
#include <functional>
#include <string>
#include <string_view>

namespace tess::gui {

struct CommandLine {
    bool unregister = false;  // an abbreviation of -unregister came first
    bool openFile = false;    // a name was found: `path` is the archive to open
    std::string path;
};

// Tells whether a path names something on disk; used only to tell an absolute
// path from a "/" option.
using PathExists = std::function<bool(const std::string&)>;

// Reads the argument text token by token: "-" or "/" starts an option, "="
// a value, anything else a name; a token's text ends at "=", "/", blank or
// tab. An option that abbreviates "unregister" (any case) ends the reading;
// so does a name, which takes the whole rest of the text, with double quotes
// stripped from both ends. On Linux an absolute path starts with "/": a token
// starting with "/" is a name when its word (up to the next blank) holds a
// second "/" or names an existing file.
CommandLine parseCommandLine(std::string_view text, const PathExists& exists = {});

// The argument text of a process: its arguments joined by single blanks.
std::string argumentText(int argc, const char* const* argv, int first = 1);

}  // namespace tess::gui
