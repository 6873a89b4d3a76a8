#pragma once
// ASCII letter case, the only case folding member keys and file masks know.
#include <string>
#include <string_view>

namespace tess {

// a-z to A-Z; every other byte unchanged.
constexpr char upperAscii(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upperAscii(c);
    return out;
}

// Whether `text` upper-cased is `upper` (already in capitals), without a copy.
constexpr bool equalsUpperAscii(std::string_view text, std::string_view upper) noexcept {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (upperAscii(text[i]) != upper[i]) return false;
    return true;
}

}  // namespace tess
