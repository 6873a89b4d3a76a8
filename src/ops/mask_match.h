#pragma once
// The file-mask test of folder adding: a mask such as "*.TXT" or "L?TTER.*"
// against a file name, without regard to letter case.
#include <string_view>

namespace tess {

// The part of the mask before its last dot is compared position by position
// with the start of the name ("*" ends that part, "?" matches one character);
// the part after it with the part after the name's last dot, where "*" matches
// the rest. A mask whose last dot is its first character matches nothing.
bool maskMatch(std::string_view name, std::string_view mask);

}  // namespace tess
