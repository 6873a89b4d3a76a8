#include "ops/directory_chain.h"

#include <sys/stat.h>

#include <string>

#include "platform/paths.h"

namespace tess {

namespace {
bool isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

bool makeDirectoryChain(std::string_view path) {
    if (path.empty()) return false;
    std::string prefix;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t cut = path.find(kPathSeparator, pos);
        if (cut == std::string_view::npos) cut = path.size();
        pos = cut + 1;
        // An empty part is the root of an absolute path or a doubled or
        // trailing separator: nothing to create.
        if (cut == 0 || path[cut - 1] == kPathSeparator) continue;
        prefix.assign(path.substr(0, cut));
        // Owner-only, as the extracted files in it. A failed mkdir shows in
        // the final test.
        if (!isDirectory(prefix)) (void)mkdir(prefix.c_str(), 0700);
    }
    return isDirectory(std::string(path));
}

}  // namespace tess
