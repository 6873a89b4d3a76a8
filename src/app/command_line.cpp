/*
 * Turns the program's argument text into a CommandLine. parseCommandLine walks the text token by
 * token and stops at the first option that abbreviates "unregister" or at the first name. A lead
 * "/" is an option unless looksLikeAbsolutePath, backed by the caller's PathExists, says it starts
 * a path.
 */
#include "app/command_line.h"

#include <cctype>

namespace tess::gui {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool endsToken(char c) { return c == '=' || c == '/' || isBlank(c); }

// Case-insensitive prefix test: "UNREG" and "u" match, while "unregisterx" is longer than the
// option and fails.
bool abbreviatesUnregister(std::string_view text) {
    constexpr std::string_view kOption = "unregister";
    // An empty option text ("-" alone) abbreviates nothing.
    if (text.empty() || text.size() > kOption.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kOption[i]) return false;
    return true;
}

// Removes every leading and trailing double quote, not just one pair, so "\"\"a b\"" gives "a b";
// quotes inside are kept.
std::string stripQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

// The first word runs from the "/" to the next blank. A second "/" anywhere after the first
// character makes it a path ("/home/x" is a name, "/u" is not). Otherwise it is a path only if
// `exists` is set and accepts the bare word or the quote-stripped rest. With no callback, "/u"
// stays an option.
bool looksLikeAbsolutePath(std::string_view rest, const PathExists& exists) {
    std::size_t word = 0;
    while (word < rest.size() && !isBlank(rest[word])) ++word;
    const std::string_view first = rest.substr(0, word);
    if (first.find('/', 1) != std::string_view::npos) return true;
    return exists && (exists(std::string(first)) || exists(stripQuotes(rest)));
}

}  // namespace

CommandLine parseCommandLine(std::string_view text, const PathExists& exists) {
    CommandLine result;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i >= text.size()) break;
        const std::size_t start = i;
        const char lead = text[i];
        // Blanks after "-" or "/" are skipped, so "- unreg" still sets unregister.
        const bool option = lead == '-' || (lead == '/' && !looksLikeAbsolutePath(text.substr(i), exists));
        if (option || lead == '=') {
            ++i;
            if (option)
                while (i < text.size() && isBlank(text[i])) ++i;
            const std::size_t textStart = i;
            while (i < text.size() && !endsToken(text[i])) ++i;
            // "-" followed at once by "=" gives empty text, which abbreviates nothing.
            if (option && abbreviatesUnregister(text.substr(textStart, i - textStart))) {
                result.unregister = true;
                return result;
            }
            continue;  // any other option or value is skipped
        }
        // The name keeps the whole rest of the text, blanks and later options included: "a b.kxa
        // -x" gives the path "a b.kxa -x".
        result.path = stripQuotes(text.substr(start));
        result.openFile = true;
        return result;
    }
    return result;
}

// When `first` is not below `argc` the result is empty.
std::string argumentText(int argc, const char* const* argv, int first) {
    std::string text;
    for (int i = first; i < argc; ++i) {
        if (i > first) text += ' ';
        text += argv[i];
    }
    return text;
}

}  // namespace tess::gui
