#pragma once
// Path texts: splitting a disk path into folder and name, and turning a disk
// folder into the path string a member stores ("\DOCS\2024\", upper case).
#include <string>
#include <string_view>

namespace tess {

inline constexpr char kPathSeparator = '/';
inline constexpr char kMemberSeparator = '\\';

struct SplitPath {
    std::string directory;  // up to and including the last separator; empty when there is none
    std::string name;       // the rest: name and extension
};

// There is no drive on this platform, so a path splits into folder and name.
SplitPath splitPath(std::string_view path);

// The folder with its separators written as backslashes, ASCII letters upper
// case, beginning and ending with a backslash ("/home/a/" -> "\HOME\A\").
std::string memberPathFromDirectory(std::string_view directory);

// The text with one separator at its end (added when missing; "" stays "").
std::string withTrailingSeparator(std::string_view directory);

}  // namespace tess
