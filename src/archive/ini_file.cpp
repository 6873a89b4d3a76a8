/*
 * Reads one value by scanning the file line by line, noting whether the last section line matched
 * and returning at the first matching key.
 */
#include "archive/ini_file.h"

#include <fstream>

#include "archive/catalogue.h"

namespace tess {

namespace {

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool sameName(std::string_view a, std::string_view b) { return upperAscii(a) == upperAscii(b); }

}  // namespace

std::optional<std::string> readIniValue(const std::filesystem::path& file, std::string_view section,
                                        std::string_view key) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    bool inSection = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const auto close = text.find(']');
            // A "[" with no "]" also ends the current section. Because matching continues after a
            // different section, a key in a repeated section of the same name is still found.
            inSection = close != std::string_view::npos && sameName(trim(text.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        // Only the first "=" splits the line, so a value may itself contain "=", and text after a
        // ';' in a value stays part of it.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || !sameName(trim(text.substr(0, equals)), key)) continue;
        std::string_view value = trim(text.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace tess
