/*
 * Splits member keys into parts that cannot reach outside an extraction folder, and builds a typed
 * member's upper-case path string and name from the parts of that same check.
 */
#include "ops/member_names.h"

#include <algorithm>

#include "platform/ascii.h"
#include "platform/paths.h"

namespace tess {

std::optional<std::vector<std::string>> safeKeyParts(std::string_view key) {
    if (key.find('\0') != std::string_view::npos || key.find(kPathSeparator) != std::string_view::npos)
        return std::nullopt;
    // Only one leading separator is dropped: "\\A" leaves an empty first part and is refused.
    if (!key.empty() && key.front() == kMemberSeparator) key.remove_prefix(1);
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (true) {
        const auto cut = key.find(kMemberSeparator, pos);
        const std::string_view part =
            key.substr(pos, cut == std::string_view::npos ? std::string_view::npos : cut - pos);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.emplace_back(part);
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
    }
    return parts;
}

std::optional<NewMemberName> newMemberName(std::string_view typed) {
    std::string key = upperAscii(typed);
    // Typed separators become member separators first, so the separator test in safeKeyParts lets
    // them through.
    std::replace(key.begin(), key.end(), kPathSeparator, kMemberSeparator);
    const std::optional<std::vector<std::string>> parts = safeKeyParts(key);
    if (!parts) return std::nullopt;
    NewMemberName out;
    out.name = parts->back();
    // Any separator gives a leading one even without folders: "\REPORT.TXT" gives the path string
    // "\", "docs/a.txt" gives "\DOCS\".
    if (key.find(kMemberSeparator) != std::string::npos) {
        out.pathString.push_back(kMemberSeparator);
        for (std::size_t i = 0; i + 1 < parts->size(); ++i) out.pathString += (*parts)[i] + kMemberSeparator;
    }
    return out;
}

}  // namespace tess
