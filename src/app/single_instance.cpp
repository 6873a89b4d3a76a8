#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/workdir.h"

namespace tess::gui {

Result<std::filesystem::path> instanceLockDirectory() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path dir(runtime);
        if (dir.is_absolute() && privateDirectoryProblem(dir).empty()) return dir;
    }
    return userWorkDirectory();
}

SingleInstanceLock::SingleInstanceLock(const std::filesystem::path& directory) {
    const auto file = directory / "Tessarine.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Without a lock file nobody can be told apart; let this copy run.
    if (fd_ < 0) {
        acquired_ = true;
        return;
    }
    // flock conflicts between separate opens even within one process, which
    // lets the tests see a second copy without starting one.
    acquired_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tess::gui
