#include "cli/listing.h"

#include <algorithm>
#include <array>

#include "archive/catalogue.h"
#include "cli/text_escape.h"

namespace tess::cli {

namespace {

enum class Align { Left, Centre, Right };

struct Column {
    std::string_view heading;
    Align align;
    std::size_t width;
};

constexpr std::size_t kGap = 2;            // blanks between columns
constexpr std::size_t kMinNameWidth = 12;  // below this every name gets a line of its own
constexpr std::size_t kPieceSize = 1 << 20;

// The cells after the name, formatted without a string of their own.
struct RowCells {
    std::array<char, kModifiedTextLength> modified{};
    std::array<char, 20> size{};
    std::array<std::string_view, 5> text{};  // [0] unused

    void fill(const EntrySummary* header) {
        if (header == nullptr) {
            text = {};
            return;
        }
        text[1] = {
            modified.data(),
            static_cast<std::size_t>(writeModifiedText(modified.data(), header->date, header->time) - modified.data())};
        text[2] = {size.data(), static_cast<std::size_t>(writeDecimal(size.data(), header->fileSize) - size.data())};
        text[3] = cipherNameView(header->flags);
        text[4] = flagsTextView(header->flags);
    }
};

void appendPadded(std::string& out, std::string_view text, const Column& column) {
    const std::size_t pad = column.width > text.size() ? column.width - text.size() : 0;
    const std::size_t before = column.align == Align::Right ? pad : column.align == Align::Centre ? pad / 2 : 0;
    out.append(before, ' ');
    out.append(text);
    out.append(pad - before, ' ');
}

// One row: a name longer than its column gets a line of its own, and the
// row's other columns follow on the next line, in their places. No line ends
// in blanks. The cells are plain ASCII, which escaping leaves as it is.
void appendRow(std::string& out, std::string_view name, const RowCells& cells, const std::array<Column, 5>& columns,
               std::size_t count) {
    std::size_t lineStart = out.size();
    appendEscapedForTerminal(out, name);
    std::size_t nameLength = out.size() - lineStart;
    if (nameLength > columns[0].width) {
        out.push_back('\n');
        lineStart = out.size();
        nameLength = 0;
    }
    out.append(columns[0].width - nameLength, ' ');
    for (std::size_t c = 1; c < count; ++c) {
        out.append(kGap, ' ');
        appendPadded(out, cells.text[c], columns[c]);
    }
    std::size_t end = out.size();
    while (end > lineStart && out[end - 1] == ' ') --end;
    out.resize(end);
    out.push_back('\n');
}

}  // namespace

void writeListing(const ArchiveDocument& doc, bool extended, std::size_t width,
                  const std::function<void(std::string_view)>& write) {
    // The columns after the name have fixed widths (the size column as wide as
    // the largest size); the name takes the rest of the line.
    std::array<Column, 5> columns{{{"Name", Align::Left, 0},
                                   {"Modified", Align::Centre, kModifiedTextLength},
                                   {"Size", Align::Right, 4},
                                   {"Crypt", Align::Right, 8},
                                   {"Flags", Align::Centre, 7}}};
    const std::size_t count = extended ? 5 : 3;
    const MemberList& rows = doc.members();

    // First pass: the widths alone, from lengths; no text is kept.
    std::size_t longest = 4;  // "Name"
    RowCells cells;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        longest = std::max(longest, escapedLength(rows.keyAt(row)));
        cells.fill(doc.rowHeader(row));
        for (std::size_t c = 1; c < count; ++c) columns[c].width = std::max(columns[c].width, cells.text[c].size());
    }
    std::size_t rest = 0;
    for (std::size_t c = 1; c < count; ++c) rest += kGap + columns[c].width;
    // As wide as the longest name when that fits the line, else what the line leaves.
    columns[0].width = std::min(longest, width > rest + kMinNameWidth ? width - rest : kMinNameWidth);

    // Second pass: each line formatted into one buffer, handed on whenever it fills.
    std::string piece;
    piece.reserve(kPieceSize + 4096);
    RowCells heading;
    for (std::size_t c = 1; c < count; ++c) heading.text[c] = columns[c].heading;
    appendRow(piece, columns[0].heading, heading, columns, count);
    for (std::size_t row = 0; row < rows.size(); ++row) {
        cells.fill(doc.rowHeader(row));
        appendRow(piece, rows.keyAt(row), cells, columns, count);
        if (piece.size() >= kPieceSize) {
            write(piece);
            piece.clear();
        }
    }
    appendEscapedForTerminal(piece, doc.statusText());
    piece.push_back('\n');
    write(piece);
}

std::string formatListing(const ArchiveDocument& doc, bool extended, std::size_t width) {
    std::string out;
    writeListing(doc, extended, width, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

}  // namespace tess::cli
