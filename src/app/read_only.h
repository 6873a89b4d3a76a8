#pragma once
// Whether the open archive's file may be changed by this user.
#include <string>

namespace tess::gui {

// True when the file exists and this user may not write it.
bool archiveFileReadOnly(const std::string& path);

}  // namespace tess::gui
