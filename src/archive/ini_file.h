#pragma once
// A minimal reader of Windows-style ini files: "[Section]" lines and
// "Key=Value" lines; section and key names compare case-insensitively, blanks
// around names and values are dropped, and a value in double quotes loses
// them. Lines starting with ';' or '#' are comments.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tess {

// The first value of `key` in `section`, or nullopt when the file, the section
// or the key is missing.
std::optional<std::string> readIniValue(const std::filesystem::path& file, std::string_view section,
                                        std::string_view key);

}  // namespace tess
