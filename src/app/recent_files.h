#pragma once
// The list of recently opened archives, kept in section "MRU" of an ini file
// (keys "Count" and "MRU0" to "MRU3"), most recent first.
#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tess::gui {

class RecentFiles {
public:
    static constexpr int kCapacity = 4;
    static constexpr const char* kFreeSlot = "Default";

    // Binds the list to `iniFile` and writes "Count".
    explicit RecentFiles(std::filesystem::path iniFile);

    // The slots as stored; a free slot is empty.
    [[nodiscard]] std::array<std::string, kCapacity> entries() const;
    // The path in slot `index`, empty for a free slot or an index out of range.
    [[nodiscard]] std::string slot(int index) const;
    // Puts `path` at the top; an entry equal to it in any letter case moves
    // up instead of being repeated, and the oldest entry drops out.
    void add(const std::string& path);
    // Drops every entry equal to `path` in any letter case; the entries below
    // move up.
    void remove(const std::string& path);
    // The entry of a file that was renamed or moved takes its new path, in the
    // same place; nothing changes when `oldPath` is not listed.
    void replace(const std::string& oldPath, const std::string& newPath);

    [[nodiscard]] const std::filesystem::path& file() const { return file_; }

private:
    void write(const std::array<std::string, kCapacity>& list) const;

    std::filesystem::path file_;
};

// Sets `key` = `value` in `section` of an ini file, keeping every other line;
// creates the section or the file when missing. The file is replaced whole.
bool writeIniValues(const std::filesystem::path& file, const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace tess::gui
