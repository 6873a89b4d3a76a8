#pragma once
// Whether memory is left out of core dumps: the "dd" flag the kernel shows
// in /proc/self/smaps for the mapping that holds an address.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace tess::test {

inline bool leftOutOfCoreDumps(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        const std::size_t dash = line.find('-');
        const std::size_t space = line.find(' ');
        const bool header = dash != std::string::npos && space != std::string::npos && dash < space &&
                            line.find(':') > space;
        if (header) {
            const auto start = std::strtoull(line.substr(0, dash).c_str(), nullptr, 16);
            const auto end = std::strtoull(line.substr(dash + 1, space - dash - 1).c_str(), nullptr, 16);
            inside = at >= start && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            std::string flag;
            while (flags >> flag)
                if (flag == "dd") return true;
            return false;
        }
    }
    return false;
}

}  // namespace tess::test
