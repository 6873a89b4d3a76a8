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

std::string formatListing(ArchiveDocument& doc, bool extended) {
    std::array<Column, 5> columns{{{"Name", Align::Left, 4},
                                   {"Modified", Align::Centre, 16},
                                   {"Size", Align::Right, 4},
                                   {"Crypt", Align::Right, 8},
                                   {"Flags", Align::Centre, 7}}};
    const std::size_t count = extended ? 5 : 3;
    const MemberList& rows = doc.members();

    std::vector<std::array<std::string, 5>> cells(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        cells[row][0] = escapeForTerminal(rows.keyAt(row));
        for (std::size_t c = 1; c < count; ++c) cells[row][c] = doc.rowText(row, static_cast<int>(c));
        for (std::size_t c = 0; c < count; ++c) columns[c].width = std::max(columns[c].width, cells[row][c].size());
    }

    std::string out;
    std::string heading;
    for (std::size_t c = 0; c < count; ++c) heading += (c ? "  " : "") + aligned(columns[c].heading, columns[c]);
    out += trimmedRight(heading) + "\n";
    for (const auto& rowCells : cells) {
        std::string line;
        for (std::size_t c = 0; c < count; ++c) line += (c ? "  " : "") + aligned(rowCells[c], columns[c]);
        out += trimmedRight(line) + "\n";
    }
    out += escapeForTerminal(doc.statusText()) + "\n";
    return out;
}

}  // namespace tess::cli
