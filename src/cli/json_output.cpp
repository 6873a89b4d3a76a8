/*
 * Builds the JSON Lines text of the command-line tool. jsonListing walks the document's member
 * list and writes one object per row from that row's own header entry. jsonOutcome writes the
 * one-line result of a single member. Both pass the member key through keyFields, which escapes it
 * with jsonString and adds the hex bytes when isUtf8 rejects the key. jsonString and isUtf8 both
 * rely on utf8SequenceLength, where a length of zero marks bytes that are not valid UTF-8.
 */
#include "cli/json_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/format.h"
#include "cli/text_escape.h"

namespace tess::cli {

namespace {

void appendUnicodeEscape(std::string& out, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", value);
    out += buf;
}

// "key" and, for a key that is not UTF-8, "key_hex".
std::string keyFields(std::string_view key) {
    std::string out = "\"key\":" + jsonString(key);
    if (isUtf8(key)) return out;
    out += ",\"key_hex\":\"";
    for (const char c : key) {
        char buf[3];
        // The cast to unsigned char keeps a byte such as 0xE9 as "e9" instead of sign-extending
        // it. The buffer holds two digits and the terminator.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
        out += buf;
    }
    return out + "\"";
}

// The stored MS-DOS date and time as ISO 8601 local time, without a zone (the
// format stores none); fields out of range are brought into it, as the list's
// dates are read.
std::string isoDateTime(std::uint16_t date, std::uint16_t time) {
    char text[32];
    // The year is stored in the top 7 bits as an offset from 1980, the month in bits 5 to 8, the
    // day in the low 5 bits, and the seconds halved. For example, date 0x5A21 gives 45+1980 =
    // 2025, month 1 and day 1. A month of 0 becomes 1, and a seconds field of 30 (60 s) becomes
    // 59.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", ((date >> 9) & 0x7F) + 1980,
                  std::clamp((date >> 5) & 0x0F, 1, 12), std::clamp(date & 0x1F, 1, 31),
                  std::min((time >> 11) & 0x1F, 23), std::min((time >> 5) & 0x3F, 59), std::min((time & 0x1F) * 2, 59));
    return text;
}

// The names --cipher and --hash take.
const char* cipherWord(std::uint16_t flags) {
    switch (cipherOf(flags)) {
        case Cipher::Diamond2:
            return "diamond2";
        case Cipher::Blowfish:
            return "blowfish";
        case Cipher::Cast128:
            return "cast128";
        case Cipher::Des:
            return "des";
    }
    // This is reached only for a value outside the enumerators.
    return "";
}

// Returns a ready-made JSON token: a quoted name, or a bare null when the flags name no digest.
std::string digestValue(std::uint16_t flags) {
    const std::optional<Hash> hash = hashOf(flags);
    if (!hash) return "null";
    switch (*hash) {
        case Hash::Md5:
            return "\"md5\"";
        case Hash::Sha1:
            return "\"sha1\"";
        case Hash::Ripemd160:
            return "\"ripemd160\"";
    }
    return "null";
}

// These are the words of the "result" field; a Damaged member is reported as "failed".
const char* resultWord(MemberResult result) {
    switch (result) {
        case MemberResult::Done:
            return "passed";
        case MemberResult::WrongPassword:
            return "invalid_password";
        case MemberResult::Damaged:
            return "failed";
        case MemberResult::IoError:
            return "io_error";
        case MemberResult::NotFound:
            return "not_found";
        case MemberResult::AlreadyExists:
            return "already_exists";
        case MemberResult::Unsafe:
            return "unsafe";
        case MemberResult::Refused:
            return "refused";
        case MemberResult::Cancelled:
            return "cancelled";
    }
    return "";
}

}  // namespace

// ASCII bytes step by one. Any other byte must begin a sequence that utf8SequenceLength accepts,
// and the whole sequence is then skipped. An empty view is valid.
bool isUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t codePoint = 0;
        const std::size_t length = utf8SequenceLength(bytes, i, codePoint);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string jsonString(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // This test must come before the printable range, because both characters fall inside
        // 0x20..0x7E.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n", ++i;
        } else if (c == '\t') {
            out += "\\t", ++i;
        } else if (c == '\r') {
            out += "\\r", ++i;
        } else if (c < 0x80) {
            appendUnicodeEscape(out, c);
            ++i;
        } else {
            std::uint32_t codePoint = 0;
            const std::size_t length = utf8SequenceLength(bytes, i, codePoint);
            if (length == 0) {  // not UTF-8: the byte as a Latin-1 character
                appendUnicodeEscape(out, c);
                ++i;
            } else if (codePoint < 0xA0) {  // a C1 control
                appendUnicodeEscape(out, codePoint);
                i += length;
            } else {
                out.append(bytes.substr(i, length));
                i += length;
            }
        }
    }
    return out + "\"";
}

// Rows whose header entry is missing produce no line, so the output can have fewer lines than the
// list has rows.
std::string jsonListing(ArchiveDocument& doc) {
    std::string out;
    const MemberList& rows = doc.members();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::string_view key = rows.keyAt(row);
        // The row's own entry: of a key stored twice, each entry has its own sizes.
        const EntrySummary* header = doc.rowHeader(row);
        if (header == nullptr) continue;
        // Appended piece by piece: "{" + a moved string draws a false warning
        // of the optimising compiler.
        out += '{';
        out += keyFields(key);
        out += ",\"size\":" + std::to_string(header->fileSize) +
               ",\"stored_size\":" + std::to_string(header->storedSize) + ",\"modified\":\"" +
               isoDateTime(header->date, header->time) + "\",\"cipher\":\"" + cipherWord(header->flags) +
               "\",\"digest\":" + digestValue(header->flags) +
               ",\"scrambled\":" + ((header->flags & kFlagScrambled) != 0 ? "true" : "false") + "}\n";
    }
    return out;
}

std::string jsonOutcome(std::string_view key, MemberResult result, int error) {
    std::string out = "{";
    out += keyFields(key);
    out += ",\"result\":\"";
    out += resultWord(result);
    out += '"';
    // An error of 0 means there is no system reason, so the field is left out. The strerror text
    // is escaped like any other string.
    if (error != 0) out += ",\"error\":" + jsonString(std::strerror(error));
    out += "}\n";
    return out;
}

}  // namespace tess::cli
