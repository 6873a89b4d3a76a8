#pragma once
// The four member ciphers and the three password-check digests: one
// enumeration each, from the settings and the Password dialog through the key
// set-up to the member streams and the verifiers. The numbers files store them
// under (the settings record's 1..4 and 1..3, the entry flags' 0..3 and 0..2)
// are converted where those files are read and written (archive/settings.h,
// archive/format.h) and nowhere else.
#include <array>
#include <cstdint>

namespace tess {

enum class Cipher : std::uint8_t { Diamond2, Blowfish, Cast128, Des };
enum class Hash : std::uint8_t { Md5, Sha1, Ripemd160 };

inline constexpr std::array<Cipher, 4> kCiphers{Cipher::Diamond2, Cipher::Blowfish, Cipher::Cast128, Cipher::Des};
inline constexpr std::array<Hash, 3> kHashes{Hash::Md5, Hash::Sha1, Hash::Ripemd160};

}  // namespace tess
