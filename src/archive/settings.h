#pragma once
// The 10-byte settings record and its file, plus the settings that do not fit
// the fixed record (kept in an ini file in the same directory).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/algorithms.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace tess {

class UserInterface;

inline constexpr const char* kSettingsFileName = "Tessarine.cfg";
inline constexpr const char* kSettingsIniName = "Tessarine.ini";
inline constexpr std::size_t kSettingsRecordSize = 10;
// The password an empty Password dialog falls back to, unless the ini file
// names another.
inline constexpr std::string_view kDefaultPassword = "VOLT";

inline constexpr std::uint32_t kOptionScramble = 0x1;
inline constexpr std::uint32_t kOptionExtendedInfo = 0x2;
inline constexpr std::uint32_t kOptionCompression = 0x4;

// The record holds the numbers of its file, whatever they are: a number that
// names no cipher is shown as it stands ("algo number: 7").
struct SettingsRecord {
    std::int16_t defaultCipher = 1;  // 1 Diamond2, 2 Blowfish, 3 CAST-128, 4 DES
    std::int16_t defaultMode = 1;    // 1 CBC, 2 ECB, 3 OFB (stored, never used)
    std::int16_t defaultHash = 1;    // 1 MD5, 2 SHA-1, 3 RIPEMD-160
    std::uint32_t optionFlags = kOptionExtendedInfo;

    [[nodiscard]] bool scrambleNames() const { return optionFlags & kOptionScramble; }
};

// The record's numbers as the enumerations and back; nothing for a number
// that names none.
std::optional<Cipher> cipherOfSetting(int number) noexcept;
std::optional<Hash> hashOfSetting(int number) noexcept;
std::int16_t settingOf(Cipher cipher) noexcept;
std::int16_t settingOf(Hash hash) noexcept;

// The 10 bytes of the record: int16 cipher, int16 mode, int16 hash, uint32
// flags, little-endian.
void serializeSettings(const SettingsRecord& record, std::uint8_t (&bytes)[kSettingsRecordSize]) noexcept;
// Parses the first `count` bytes; fields the bytes do not cover keep their
// defaults (a short file).
SettingsRecord parseSettings(const std::uint8_t* bytes, std::size_t count) noexcept;

// The directory holding "Tessarine.cfg" and "Tessarine.ini": beside the
// executable when a "Tessarine.cfg" already exists there (portable use), else
// $XDG_CONFIG_HOME/tessarine, else ~/.config/tessarine (created when missing).
std::filesystem::path settingsDirectory();

class SettingsFile {
public:
    SettingsFile() = default;
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Opens (or creates with the defaults) `dir`/"Tessarine.cfg" and keeps it
    // open. False when it can neither be opened nor created; the caller shows
    // "unable to open config" and ends the program.
    bool load(const std::filesystem::path& dir);
    // Writes the record at offset 0 and closes the file; later calls do nothing.
    // False when the record could not be written completely.
    bool save();
    [[nodiscard]] bool isOpen() const { return file_ != nullptr; }

    SettingsRecord record;
    // From "Tessarine.ini" [Settings] DefaultPassword, default kDefaultPassword.
    SecretString defaultPassword = kDefaultPassword;

private:
    std::FILE* file_ = nullptr;
};

// DefaultPassword in section [Settings] of `dir`/"Tessarine.ini";
// kDefaultPassword when the file or the key is missing. Nothing is created.
SecretString readDefaultPassword(const std::filesystem::path& dir);

// load(); on failure shows "unable to open config" (caption "FATAL ERROR")
// and returns a ConfigUnreadable error: the caller decides whether to go on.
Result<void> loadSettings(UserInterface& ui, SettingsFile& file, const std::filesystem::path& dir);

// The record of `dir`/"Tessarine.cfg", read without creating or changing the
// file; the defaults when there is none.
SettingsRecord readSettingsRecord(const std::filesystem::path& dir);

}  // namespace tess
