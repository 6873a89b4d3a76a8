#pragma once
// Synthetic archives for the benchmarks: members of 16 bytes, each encrypted
// with Diamond2 under one password and carrying its MD5 verifier and CRC, as
// adding them would have stored them, so that list, test, extract and delete
// all work on them. Members are named \DIR000\FILE000000.TXT, a thousand to a
// folder.
#include <cstddef>
#include <string>

namespace tess::bench {

inline constexpr const char* kBenchPassword = "bench password";
inline constexpr std::size_t kBenchMemberBytes = 16;

// The key of member `index` (\DIR123\FILE123456.TXT for 123456).
std::string benchMemberKey(std::size_t index);

// Writes an archive of `members` members to `path`. With `oneKey` every member
// is stored as \DIR\FILE.TXT (a crafted archive: one key repeated).
void writeBenchArchive(const std::string& path, std::size_t members, bool oneKey = false);

// The archive of `members` members kept in dataDirectory(), written on first
// use (a run cut short leaves no half-written one behind); its path.
std::string cachedBenchArchive(std::size_t members);

}  // namespace tess::bench
