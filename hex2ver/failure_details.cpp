/*
 * Builds the one-line explanations, in English or Russian, for a stopped load, a file error, a
 * failed allocation, and a FLASH size typed in an unexpected form. Each goes through Line, which
 * puts the program's name first, adds a place such as a path with its line number when there is
 * one, and ends with a line feed. A load stop is explained from its HexFault, using the character,
 * record type, checksums or address that the stop carries.
 */
#include "failure_details.h"

#include <cstdio>

#include "flash_size.h"
#include "system_error.h"

namespace {

// An empty where drops the place and its colon: Line("", "x") gives "hex2ver: x\n", and
// Line("a.hex:3", "x") gives "hex2ver: a.hex:3: x\n".
std::string Line(const std::string& where, const std::string& why) {
    return "hex2ver: " + (where.empty() ? "" : where + ": ") + why + "\n";
}

// Zero-padded upper-case hex at least digits wide: Hex(0xA, 2) is "0A", and Hex(0x10000, 8) is
// "00010000".
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// A character as the operator can tell it: quoted where it is printable ASCII, its code otherwise (a byte-order
// mark's first byte, a tab, a control character).
std::string CharacterText(uint8_t c) {
    if (c >= 0x20 && c < 0x7F) return std::string("'") + char(c) + "'";
    return "0x" + Hex(c, 2);
}

// Gives the reason only, with no place or prefix; kNone, and any fault the switch does not name,
// falls through to a general text.
std::string LoadStopReason(const HexStop& stop, uint32_t flashSize, bool russian) {
    const std::string character = CharacterText(stop.character);
    switch (stop.fault) {
    case HexFault::kEmptyText:
        return russian ? "файл пуст" : "the file is empty";
    case HexFault::kNoEndRecord:
        return russian ? "нет записи конца файла" : "no end-of-file record";
    case HexFault::kNoColon:
        // A CR or LF where the colon belongs means the line had nothing on it.
        if (stop.character == '\r' || stop.character == '\n') {
            return russian ? "пустая строка там, где должна начинаться запись"
                           : "an empty line where a record must begin";
        }
        return russian ? "строка начинается с " + character + ", а не с ':'"
                       : "the line begins with " + character + ", not ':'";
    case HexFault::kNotHexDigit:
        return russian ? character + " не шестнадцатеричная цифра" : character + " is not a hex digit";
    case HexFault::kLineEndsEarly:
        return russian ? "строка кончается внутри записи" : "the line ends inside the record";
    case HexFault::kCutShort:
        return russian ? "файл кончается внутри записи" : "the file ends inside the record";
    case HexFault::kUnknownType:
        return russian ? "неизвестный тип записи " + Hex(stop.type, 2) : "unknown record type " + Hex(stop.type, 2);
    case HexFault::kBadChecksum:
        return russian ? "контрольная сумма " + Hex(stop.checksumFound, 2) + ", а должна быть " +
                             Hex(stop.checksumNeeded, 2)
                       : "checksum " + Hex(stop.checksumFound, 2) + ", should be " + Hex(stop.checksumNeeded, 2);
    case HexFault::kPastFlashSize:
        return russian ? "адрес 0x" + Hex(stop.address, 8) + " за пределами FLASH памяти (" +
                             std::to_string(flashSize) + " байт)"
                       : "address 0x" + Hex(stop.address, 8) + " is past the FLASH size (" +
                             std::to_string(flashSize) + " bytes)";
    case HexFault::kNone:
        break;
    }
    return russian ? "загрузка прервана" : "the load stopped";
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal digits alone, whose number fits in 32 bits.
bool IsPlainSize(const std::string& digits) {
    if (digits.empty()) return false;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
        // Checked after each digit, so value stays at most 10 * UINT32_MAX + 9 and never wraps;
        // "4294967295" passes and "4294967296" fails.
        if (value > UINT32_MAX) return false;
    }
    return true;
}

}  // namespace

std::string LoadStopDetail(const std::string& inputPath, const HexStop& stop, uint32_t flashSize, bool russian) {
    const std::string where = stop.line == 0 ? inputPath : inputPath + ":" + std::to_string(stop.line);
    return Line(where, LoadStopReason(stop, flashSize, russian));
}

std::string FileErrorDetail(const std::string& path, int systemError, bool russian) {
    return Line(path, SystemErrorText(systemError, russian));
}

std::string NoMemoryDetail(uint32_t flashSize, bool russian) {
    const std::string size = std::to_string(flashSize);
    return Line("", russian ? "не удалось выделить " + size + " байт под образ FLASH памяти"
                            : "cannot allocate " + size + " bytes for the FLASH image");
}

// Empty when the trimmed text passes IsPlainSize; otherwise the line shows the trimmed text next
// to size, the value the caller passes in.
std::string SizeReadDetail(const std::string& text, uint32_t size, bool russian) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    const std::string typed = text.substr(begin, end - begin);
    if (IsPlainSize(typed)) return "";
    uint32_t read = 0;
    // Parsed again only to learn whether any digit came; a sign, as in "+5", or a suffix, as in
    // "64K", has already made the text not plain.
    const bool noDigits = !ParseFlashSize(typed.c_str(), &read);
    const std::string bytes = std::to_string(size);
    if (russian) {
        return Line("", "размер FLASH памяти \"" + typed + "\" прочитан как " + bytes + " байт" +
                            (noDigits ? " (цифр нет: по умолчанию)" : ""));
    }
    return Line("", "FLASH size \"" + typed + "\" read as " + bytes + " bytes" +
                        (noDigits ? " (no digits: the default)" : ""));
}
