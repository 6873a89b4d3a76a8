/*
 * Converts between disk paths and member path strings: splitPath cuts at the last slash,
 * memberPathFromDirectory rewrites a folder as a backslashed upper-case member path, and
 * withTrailingSeparator ends a folder with one slash.
 */
#include "platform/paths.h"

#include "platform/ascii.h"

namespace tess {

SplitPath splitPath(std::string_view path) {
    const auto cut = path.rfind(kPathSeparator);
    if (cut == std::string_view::npos) return {std::string(), std::string(path)};
    return {std::string(path.substr(0, cut + 1)), std::string(path.substr(cut + 1))};
}

std::string memberPathFromDirectory(std::string_view directory) {
    std::string out;
    out.reserve(directory.size() + 2);
    out.push_back(kMemberSeparator);
    for (char c : directory) {
        // Trace "/home//a": the leading slash and the second of the pair are skipped, giving
        // "\HOME\A" before the closing backslash is added.
        const char m = c == kPathSeparator ? kMemberSeparator : upperAscii(c);
        // Collapse "//" and the leading "/" into the one backslash already written.
        if (m == kMemberSeparator && out.back() == kMemberSeparator) continue;
        out.push_back(m);
    }
    if (out.back() != kMemberSeparator) out.push_back(kMemberSeparator);
    return out;
}

std::string withTrailingSeparator(std::string_view directory) {
    std::string out(directory);
    if (!out.empty() && out.back() != kPathSeparator) out.push_back(kPathSeparator);
    return out;
}

}  // namespace tess
