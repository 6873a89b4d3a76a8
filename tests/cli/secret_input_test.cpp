// Where passwords come from: a password file's first line comes back with no
// copy of it left behind in freed memory.
#include "cli/secret_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <string>

#include "support/archive_builder.h"

namespace tess::cli {
namespace {

namespace fs = std::filesystem;

// ---- a password file ----

// The password is kept masked in the test, so that the test's own copy is
// never what a search of memory finds.
constexpr char kMask = 0x5A;
constexpr std::size_t kLength = 48;
using Masked = std::array<char, kLength>;

Masked maskedPassword() {
    Masked masked{};
    const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    for (char& c : masked) {
        unsigned char byte = 0;
        EXPECT_EQ(::read(random, &byte, 1), 1);
        c = static_cast<char>(('a' + byte % 26) ^ kMask);
    }
    ::close(random);
    return masked;
}

// Whether the heap of this process holds bytes [from, from + count) of the
// password. The heap is read through /proc/self/mem into memory outside it,
// and compared masked.
bool heapHolds(const Masked& masked, std::size_t from, std::size_t count) {
    char maps[1 << 16];
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    const ssize_t got = ::read(fd, maps, sizeof maps - 1);
    ::close(fd);
    if (got <= 0) return false;
    maps[got] = '\0';
    const char* heap = ::strstr(maps, "[heap]");
    if (heap == nullptr) return false;
    const char* line = heap;
    while (line > maps && line[-1] != '\n') --line;
    char* end = nullptr;
    const auto start = std::strtoull(line, &end, 16);
    const auto stop = std::strtoull(end + 1, nullptr, 16);
    const std::size_t size = stop - start;
    auto* copy = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    const ssize_t read = ::pread(mem, copy, size, static_cast<off_t>(start));
    ::close(mem);
    bool found = false;
    if (read > 0) {
        for (ssize_t i = 0; i < read; ++i) copy[i] = static_cast<char>(copy[i] ^ kMask);
        found = ::memmem(copy, static_cast<std::size_t>(read), masked.data() + from, count) != nullptr;
    }
    ::munmap(copy, size);
    return found;
}

TEST(PasswordFileTest, TheLineIsReadWithoutLeavingACopyInFreedMemory) {
    test::TempDir dir;
    const Masked masked = maskedPassword();
    const fs::path file = dir / "pw";
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        for (const char m : masked) {
            const char c = static_cast<char>(m ^ kMask);
            ASSERT_EQ(::write(fd, &c, 1), 1);
        }
        ASSERT_EQ(::write(fd, "\r\nsecond line\n", 14), 14);
        ::close(fd);
    }
    // Past the first 16 bytes, which the allocator overwrites in a freed block.
    constexpr std::size_t kFrom = 16;
    constexpr std::size_t kCount = 24;
    {
        const std::optional<SecretString> line = readFirstLine(file.string());
        ASSERT_TRUE(line.has_value());
        ASSERT_EQ(line->size(), kLength);
        for (std::size_t i = 0; i < kLength; ++i) ASSERT_EQ(line->view()[i], static_cast<char>(masked[i] ^ kMask));
        EXPECT_FALSE(heapHolds(masked, kFrom, kCount)) << "the password is on the heap while it is held";
    }
    EXPECT_FALSE(heapHolds(masked, kFrom, kCount)) << "a copy of the password was freed without being wiped";
    EXPECT_FALSE(readFirstLine((dir / "missing").string()).has_value());
    EXPECT_FALSE(readFirstLine(dir.path().string()).has_value());
}

}  // namespace
}  // namespace tess::cli
