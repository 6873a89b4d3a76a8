#include "ops/member_names.h"

#include "platform/paths.h"

namespace tess {

std::optional<std::vector<std::string>> safeKeyParts(std::string_view key) {
    if (key.find('\0') != std::string_view::npos || key.find(kPathSeparator) != std::string_view::npos)
        return std::nullopt;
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

}  // namespace tess
