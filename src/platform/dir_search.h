#pragma once
// Directory search with the attribute words the archive operations filter on:
// for a pattern "folder/<wildcard>" it yields name, size, attribute word and
// MS-DOS date and time of every matching entry.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

struct DirEntry {
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t attributes = 0;
    std::uint16_t dosDate = 0;
    std::uint16_t dosTime = 0;
    bool link = false;  // a symbolic link (attribute word 0x04, as other special files)
};

struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// Local time as MS-DOS words; instants before 1980 become 1980-01-01 00:00:00
// and after 2107 become 2107-12-31 23:59:58, the ends of the format.
DosDateTime toDosDateTime(std::time_t when);
// The instant MS-DOS words stand for, read as local time (seconds in steps of 2).
std::time_t fromDosDateTime(std::uint16_t date, std::uint16_t time);

// Wildcards "*" and "?" as the Windows search has them: letters compared
// without case, and a trailing ".*" also matching names without a dot, so that
// "*.*" matches every name.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Entries of the pattern's folder whose names match its last component, sorted
// by name; "." and ".." are never reported. A last component without wildcards
// names one entry, found when it exists. Entries that vanish while being read
// are left out. `error`, when given, receives the errno of the first failure
// that hid entries (the folder could not be opened or read, an entry could
// not be examined), else 0.
std::vector<DirEntry> searchDirectory(std::string_view pattern, int* error = nullptr);

}  // namespace tess
