#include "app/read_only.h"

#include <unistd.h>

#include <cerrno>

namespace tess::gui {

bool archiveFileReadOnly(const std::string& path) {
    if (::access(path.c_str(), W_OK) == 0) return false;
    // A file that is not there yet is created by the open; only a refusal
    // to write an existing one makes the archive read-only.
    return errno != ENOENT;
}

}  // namespace tess::gui
