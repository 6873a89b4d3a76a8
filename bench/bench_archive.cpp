// The synthetic archives of the benchmarks, for scripts: prints the path of
// the kept archive of COUNT members (writing it first when missing), or
// writes one to PATH.
//   bench_archive COUNT
//   bench_archive COUNT PATH
#include "support/bench_archive.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_archive COUNT [PATH]\n");
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    if (count <= 0 || count > 10000000) {
        std::fprintf(stderr, "bench_archive: COUNT must be 1 to 10000000\n");
        return 2;
    }
    try {
        if (argc == 3) {
            tess::bench::writeBenchArchive(argv[2], static_cast<std::size_t>(count));
            std::printf("%s\n", argv[2]);
        } else {
            std::printf("%s\n", tess::bench::cachedBenchArchive(static_cast<std::size_t>(count)).c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_archive: %s\n", e.what());
        return 1;
    }
    return 0;
}
