#include "cli/listing.h"

#include <algorithm>
#include <array>

#include "cli/text_escape.h"

namespace tess::cli {

namespace {

enum class Align { Left, Centre, Right };

struct Column {
    const char* heading;
    Align align;
    std::size_t width;
};

constexpr std::size_t kGap = 2;            // blanks between columns
constexpr std::size_t kMinNameWidth = 12;  // below this every name gets a line of its own

std::string aligned(const std::string& text, const Column& column) {
    const std::size_t pad = column.width > text.size() ? column.width - text.size() : 0;
    switch (column.align) {
        case Align::Left:
            return text + std::string(pad, ' ');
        case Align::Right:
            return std::string(pad, ' ') + text;
        case Align::Centre:
            return std::string(pad / 2, ' ') + text + std::string(pad - pad / 2, ' ');
    }
    return text;
}

std::string trimmedRight(std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

std::string formatListing(ArchiveDocument& doc, bool extended, std::size_t width) {
    // The columns after the name have fixed widths (the size column as wide as
    // the largest size); the name takes the rest of the line.
    std::array<Column, 5> columns{{{"Name", Align::Left, 0},
                                   {"Modified", Align::Centre, 16},
                                   {"Size", Align::Right, 4},
                                   {"Crypt", Align::Right, 8},
                                   {"Flags", Align::Centre, 7}}};
    const std::size_t count = extended ? 5 : 3;
    const MemberList& rows = doc.members();

    std::vector<std::array<std::string, 5>> cells(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        cells[row][0] = escapeForTerminal(rows.keyAt(row));
        for (std::size_t c = 1; c < count; ++c) {
            cells[row][c] = escapeForTerminal(doc.rowText(row, static_cast<int>(c)));
            columns[c].width = std::max(columns[c].width, cells[row][c].size());
        }
    }
    std::size_t rest = 0;
    for (std::size_t c = 1; c < count; ++c) rest += kGap + columns[c].width;
    // As wide as the longest name when that fits the line, else what the line leaves.
    std::size_t longest = 4;  // "Name"
    for (const auto& rowCells : cells) longest = std::max(longest, rowCells[0].size());
    columns[0].width = std::min(longest, width > rest + kMinNameWidth ? width - rest : kMinNameWidth);

    // A name longer than its column gets a line of its own, and the row's
    // other columns follow on the next line, in their places.
    auto line = [&](const std::array<std::string, 5>& rowCells) {
        std::string out;
        std::string first = rowCells[0];
        if (first.size() > columns[0].width) {
            out += first + "\n";
            first.clear();
        }
        std::string text = aligned(first, columns[0]);
        for (std::size_t c = 1; c < count; ++c) text += std::string(kGap, ' ') + aligned(rowCells[c], columns[c]);
        return out + trimmedRight(text) + "\n";
    };

    std::string out = line({"Name", "Modified", "Size", "Crypt", "Flags"});
    for (const auto& rowCells : cells) out += line(rowCells);
    out += escapeForTerminal(doc.statusText()) + "\n";
    return out;
}

}  // namespace tess::cli
