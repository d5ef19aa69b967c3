// Intel HEX loader: lays the data bytes of a HEX file into a FLASH image and checks every record on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Load status bits. A load stops as soon as one is set, so at most one is ever set; 0 means the text stopped
// where a record should begin or before the line end after a record.
constexpr uint8_t HEX_CORRUPT = 0x01;  // a field is not hex digits or is cut short; or a record type above 05
constexpr uint8_t HEX_TOO_BIG = 0x02;  // a data byte's address is at or beyond the FLASH size
constexpr uint8_t HEX_END = 0x04;      // the end-of-file record was read
constexpr uint8_t HEX_BAD_SUM = 0x08;  // a record's checksum does not match

// Why a load stopped, for the operator: what was wrong, and where.
enum class HexFault : uint8_t {
    kNone,           // the end-of-file record was read
    kEmptyText,      // there is no text at all
    kNoEndRecord,    // the text ends without an end-of-file record
    kNoColon,        // a line begins with character, where a record's ':' must be
    kNotHexDigit,    // character stands where a hex digit must
    kLineEndsEarly,  // a line end stands where a hex digit must
    kCutShort,       // the text ends inside a record
    kUnknownType,    // the record's type is above 05
    kBadChecksum,    // the record's checksum is checksumFound, where its bytes need checksumNeeded
    kPastFlashSize,  // a data byte's address is at or past the FLASH size
};

struct HexStop {
    HexFault fault = HexFault::kNone;
    uint64_t line = 0;  // the 1-based line of the record or line the load stopped at; 0 where the text ran out
    uint8_t character = 0;
    uint8_t type = 0;
    uint8_t checksumFound = 0;
    uint8_t checksumNeeded = 0;
    uint32_t address = 0;
};

// Hands the loader its next piece of HEX text: up to capacity bytes into buffer, how many in *got, none at the end
// of the text. False on a read error, which counts as the end of the text at that point.
typedef std::function<bool(char* buffer, size_t capacity, size_t* got)> HexTextReader;

// Loads the HEX text that read hands out, from its first byte, in blocks as large as read gives; returns the load
// status, and, where stop is given, why and where the load stopped.
uint8_t LoadHex(const HexTextReader& read, uint8_t* image, uint32_t flashSize, HexStop* stop = nullptr);

// Loads a whole HEX text held in memory; returns the load status, and, where stop is given, why and where the load
// stopped.
uint8_t LoadHexText(const char* text, size_t size, uint8_t* image, uint32_t flashSize, HexStop* stop = nullptr);
