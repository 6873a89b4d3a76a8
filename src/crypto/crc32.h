#pragma once
// CRC-32 (reflected, polynomial 0xEDB88320, preset and final complement): the
// checksum every member stores over its plain content.
#include <cstddef>
#include <cstdint>

namespace tess {

// The 256-entry table of the reflected polynomial (also used by the Diamond2
// key generator).
const std::uint32_t* crc32Table() noexcept;

class Crc32 {
public:
    void update(const void* data, std::size_t size) noexcept;
    [[nodiscard]] std::uint32_t finish() const noexcept { return ~reg_; }
    [[nodiscard]] std::uint32_t registerValue() const noexcept { return reg_; }

private:
    std::uint32_t reg_ = 0xFFFFFFFFu;
};

std::uint32_t crc32(const void* data, std::size_t size) noexcept;

}  // namespace tess
