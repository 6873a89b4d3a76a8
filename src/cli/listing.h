#pragma once
// The member list as text: the list view's columns and the status summary.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "archive/document.h"

namespace tess::cli {

// The line width used when standard output is not a terminal.
inline constexpr std::size_t kListingWidth = 80;

// One line per row in list order (newest first), under a heading line, then
// the status summary, laid out for lines of `width` characters: the name
// column is as wide as the longest name, at most what the other columns
// leave, and a longer name is printed on a line of its own above its row's
// other columns. `extended` adds the Crypt
// and Flags columns.
std::string formatListing(const ArchiveDocument& doc, bool extended, std::size_t width = kListingWidth);

// The same text handed to `write` in pieces of whole lines as it is made, so
// that a list of a million rows never holds more than one piece.
void writeListing(const ArchiveDocument& doc, bool extended, std::size_t width,
                  const std::function<void(std::string_view)>& write);

}  // namespace tess::cli
