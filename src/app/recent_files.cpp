/*
 * Keeps a most-recently-used list of archive paths in the MRU section of an INI file. It is read
 * slot by slot with readIniValue and rewritten whole through writeIniValues, with kFreeSlot
 * marking an empty slot. Each change reads every slot into an array, reorders it in memory and
 * writes every slot back, so the file holds the only state. Paths are compared case-insensitively.
 */
#include "app/recent_files.h"

#include <QString>
#include <fstream>
#include <sstream>
#include <vector>

#include "archive/ini_file.h"

namespace tess::gui {

namespace {

std::string slotKey(int index) { return "MRU" + std::to_string(index); }

// Compares through QString, so letters outside ASCII in UTF-8 paths fold too.
bool sameName(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

// Leading spaces and tabs go, and trailing ones plus a carriage return; an all-blank text gives an
// empty string. Example: "  a=b\r" gives "a=b".
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The reader drops blanks around values and one pair of quotes, so such values
// are written quoted.
std::string quotedIfNeeded(const std::string& value) {
    if (value.empty()) return value;
    const bool edge = value.front() == ' ' || value.back() == ' ' || value.front() == '\t' || value.back() == '\t' ||
                      value.front() == '"';
    return edge ? '"' + value + '"' : value;
}

}  // namespace

bool writeIniValues(const std::filesystem::path& file, const std::string& section,
                    const std::vector<std::pair<std::string, std::string>>& values) {
    std::vector<std::string> lines;
    {
        std::ifstream in(file, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
    }
    std::vector<bool> done(values.size(), false);
    bool inSection = false;
    bool sectionFound = false;
    std::size_t sectionEnd = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string t = trimmed(lines[i]);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            const std::string name = trimmed(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Leaving the matched section ends it at this header. A later header of the same name
            // reopens it: its keys are updated too, and missing keys go at its end.
            if (inSection) sectionEnd = i;
            inSection = sameName(name, section);
            if (inSection) {
                sectionFound = true;
                sectionEnd = lines.size();
            }
            continue;
        }
        if (!inSection) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos || t.front() == ';' || t.front() == '#') continue;
        const std::string key = trimmed(t.substr(0, eq));
        for (std::size_t v = 0; v < values.size(); ++v)
            if (!done[v] && sameName(key, values[v].first)) {
                lines[i] = values[v].first + "=" + quotedIfNeeded(values[v].second);
                done[v] = true;
            }
    }
    std::vector<std::string> missing;
    for (std::size_t v = 0; v < values.size(); ++v)
        if (!done[v]) missing.push_back(values[v].first + "=" + quotedIfNeeded(values[v].second));
    // A new section goes at the end of the file, after a blank line when the last line has text.
    if (!sectionFound) {
        if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + section + "]");
        sectionEnd = lines.size();
    }
    // Keep the new keys before any blank lines that close the section.
    while (sectionEnd > 0 && sectionFound && trimmed(lines[sectionEnd - 1]).empty()) --sectionEnd;
    // Missing keys go in at the section's end, so a new section receives all of them right after
    // its header.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), missing.begin(), missing.end());

    // The lines go to a sibling ".new" file that is renamed over the original, so a failed write
    // leaves the old file as it was. The result is false if the write or the rename fails.
    std::filesystem::path temp = file;
    temp += ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines) out << line << '\n';
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, file, error);
    return !error;
}

RecentFiles::RecentFiles(std::filesystem::path iniFile) : file_(std::move(iniFile)) {
    // Records the capacity as Count, creating the file and section when needed; a failed write is
    // ignored here.
    writeIniValues(file_, "MRU", {{"Count", std::to_string(kCapacity)}});
}

std::array<std::string, RecentFiles::kCapacity> RecentFiles::entries() const {
    std::array<std::string, kCapacity> result;
    for (int i = 0; i < kCapacity; ++i) result[static_cast<std::size_t>(i)] = slot(i);
    return result;
}

std::string RecentFiles::slot(int index) const {
    if (index < 0 || index >= kCapacity) return {};
    const auto value = readIniValue(file_, "MRU", slotKey(index));
    if (!value || *value == kFreeSlot) return {};
    return *value;
}

void RecentFiles::add(const std::string& path) {
    // A line break would end the value in the file and corrupt the list.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos) return;
    auto list = entries();
    // An entry already naming the path is taken out and the later entries close the gap, so the
    // path appears once after moving to the front. When it is absent, the oldest entry falls off
    // the end instead.
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k].empty() || !sameName(list[k], path)) continue;
        for (std::size_t j = k; j + 1 < list.size(); ++j) list[j] = list[j + 1];
        list.back().clear();
        break;
    }
    for (std::size_t j = list.size() - 1; j > 0; --j) list[j] = list[j - 1];
    list[0] = path;
    write(list);
}

void RecentFiles::remove(const std::string& path) {
    const auto list = entries();
    std::array<std::string, kCapacity> kept;
    std::size_t count = 0;
    bool removed = false;
    // Empty slots are dropped too, packing the kept entries to the front; nothing is written when
    // no entry matched.
    for (const auto& entry : list) {
        if (entry.empty()) continue;
        if (sameName(entry, path))
            removed = true;
        else
            kept[count++] = entry;
    }
    if (removed) write(kept);
}

void RecentFiles::replace(const std::string& oldPath, const std::string& newPath) {
    // A new name that cannot be stored removes the old one instead.
    if (newPath.empty() || newPath.find_first_of("\r\n") != std::string::npos) return remove(oldPath);
    auto list = entries();
    bool found = false;
    for (auto& entry : list) {
        if (entry.empty() || !sameName(entry, oldPath)) continue;
        if (!found)
            entry = newPath;
        else
            entry.clear();
        found = true;
    }
    if (!found) return;
    // The new name may already have had a slot of its own.
    std::array<std::string, kCapacity> unique;
    std::size_t kept = 0;
    bool newSeen = false;
    // Empty slots and any second entry for the new name are dropped, the earlier one kept.
    // Example: entries b, A, c with A renamed to B become b, B, c, then b, c, since b already
    // names B case-insensitively.
    for (const auto& entry : list) {
        if (entry.empty()) continue;
        if (sameName(entry, newPath)) {
            if (newSeen) continue;
            newSeen = true;
        }
        unique[kept++] = entry;
    }
    write(unique);
}

void RecentFiles::write(const std::array<std::string, kCapacity>& list) const {
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < kCapacity; ++i) {
        const auto& path = list[static_cast<std::size_t>(i)];
        // Every slot is written, an empty one as kFreeSlot, so no stale path stays past the end of
        // the list.
        values.emplace_back(slotKey(i), path.empty() ? std::string(kFreeSlot) : path);
    }
    writeIniValues(file_, "MRU", values);
}

}  // namespace tess::gui
