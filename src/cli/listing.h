#pragma once
// The member list as text: the list view's columns and the status summary.
#include <cstddef>
#include <string>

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
std::string formatListing(ArchiveDocument& doc, bool extended, std::size_t width = kListingWidth);

}  // namespace tess::cli
