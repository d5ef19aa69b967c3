#include "hex_loader.h"

#include <cstring>
#include <memory>

#include "hex_loader_levels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HEX2VER_X86_VECTORS 1
#endif

namespace {

// Under the C library's threshold for mapping an allocation of its own (128 KiB), so that the buffer comes from the
// heap: mapping and unmapping it cost a small conversion a twentieth of its time.
constexpr size_t kReadBlock = 120 * 1024;

// The longest record up to its checksum: ':', count, offset, type, 255 data bytes, checksum.
constexpr size_t kLongestRecord = 1 + 2 + 4 + 2 + 2 * 255 + 2;

// What a load carries from one block of HEX text to the next.
struct HexLoad {
    uint8_t* image;             // erased to 0xFF by the caller, flashSize bytes
    uint32_t flashSize;
    VectorLevel level;
    uint32_t base = 0;          // set by type 02 and 04 records only
    uint8_t status = 0;
    bool finished = false;      // a status bit was set, or the text cannot go on
    bool skippingLine = false;  // between a record's checksum and the next line feed
    uint64_t lineFeeds = 0;     // passed so far: each record is ended by exactly one
    HexStop stop = {};
    const char* faultAt = nullptr;  // the character a kNotHexDigit stop names
};

// Digit values of the hex digits; every other character maps to a value with kNotHex set, so a pair of characters
// is checked by or-ing their values and testing once.
constexpr uint8_t kNotHex = 0x10;

struct DigitTable {
    uint8_t value[256];
};

constexpr DigitTable MakeDigitTable() {
    DigitTable table{};
    for (int c = 0; c < 256; ++c) table.value[c] = kNotHex;
    for (int c = '0'; c <= '9'; ++c) table.value[c] = uint8_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table.value[c] = uint8_t(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) table.value[c] = uint8_t(c - 'a' + 10);
    return table;
}

constexpr DigitTable kDigits = MakeDigitTable();

inline unsigned DigitValue(char c) {
    return kDigits.value[static_cast<unsigned char>(c)];
}

// Reads the two characters at p as one byte, the first being the high digit; both are consumed either way.
inline bool ReadHexByte(const char*& p, uint8_t* byte) {
    unsigned high = DigitValue(p[0]);
    unsigned low = DigitValue(p[1]);
    p += 2;
    *byte = uint8_t(high << 4 | low);
    return ((high | low) & kNotHex) == 0;
}

// Reads four characters as a 16-bit value, most significant digit first, and adds its two bytes to the sum.
inline bool ReadHexWord(const char*& p, uint16_t* word, uint8_t* sum) {
    uint8_t high, low;
    bool highIsHex = ReadHexByte(p, &high);
    bool lowIsHex = ReadHexByte(p, &low);
    *word = uint16_t(high << 8 | low);
    *sum = uint8_t(*sum + high + low);
    return highIsHex && lowIsHex;
}

// Sixteen characters side by side, and eight bytes: vectors the compiler maps to the machine's SIMD registers.
// Pairs of characters are read as 16-bit lanes whose low byte is the first character.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a 16-bit lane holds its first character in its low byte");
typedef unsigned char Chars16 __attribute__((vector_size(16)));
typedef uint16_t Words8 __attribute__((vector_size(16)));
typedef unsigned char Bytes8 __attribute__((vector_size(8)));

// Decodes the sixteen characters at p, two hex digits a byte, into eight bytes at out, all at once, without a test
// per character. Returns bit 0 when the first eight characters are all hex digits, bit 1 when the last eight are.
inline unsigned DecodeSixteenDigits(const char* p, uint8_t* out) {
    Chars16 c;
    std::memcpy(&c, p, 16);
    Chars16 lower = c | 0x20;
    Chars16 letter = (Chars16)(lower - 'a' < 6);  // all bits set where 'a' to 'f' or 'A' to 'F'
    Chars16 digit = (Chars16)(c - '0' < 10);
    Chars16 valid = digit | letter;
    // A digit's value is its low four bits, plus 9 for a letter; each pair, first digit high, makes a byte.
    Words8 nibbles = (Words8)((c & 0x0F) + (letter & 9));
    Words8 pairs = ((nibbles << 4) | (nibbles >> 8)) & 0xFF;
    Bytes8 bytes = __builtin_convertvector(pairs, Bytes8);
    std::memcpy(out, &bytes, 8);
    uint64_t halves[2];
    std::memcpy(halves, &valid, 16);
    return unsigned(halves[0] == ~uint64_t(0)) | unsigned(halves[1] == ~uint64_t(0)) << 1;
}

const char* Fail(HexLoad& load, uint8_t status) {
    load.status = status;
    return nullptr;
}

// Fails on the first of the count characters at digits that is no hex digit.
const char* FailNotHex(HexLoad& load, const char* digits, size_t count) {
    const char* c = digits;
    while (c < digits + count - 1 && !(DigitValue(*c) & kNotHex)) ++c;
    load.faultAt = c;
    load.stop.character = uint8_t(*c);
    load.stop.fault = *c == '\r' || *c == '\n' ? HexFault::kLineEndsEarly : HexFault::kNotHexDigit;
    return Fail(load, HEX_CORRUPT);
}

// Reads count data bytes at p and stores them from address on. A record that lies wholly inside the image is
// decoded sixteen digits at a time; what is left, and any group that is not all digits, goes byte by byte, so that
// the first byte that fails decides the status, as when the record is read in order.
const char* LoadData(HexLoad& load, const char* p, unsigned count, uint32_t address, uint8_t* sum) {
    unsigned done = 0;
    if (count <= load.flashSize && address <= load.flashSize - count) {
        uint64_t laneSums = 0;  // four 16-bit sums of every other byte; 255 bytes cannot overflow them
        for (; done + 8 <= count; done += 8) {
            uint8_t bytes[8];
            if (DecodeSixteenDigits(p + 2 * done, bytes) != 3) break;
            std::memcpy(load.image + address + done, bytes, 8);
            uint64_t eight;
            std::memcpy(&eight, bytes, 8);
            laneSums += (eight & 0x00FF00FF00FF00FF) + (eight >> 8 & 0x00FF00FF00FF00FF);
        }
        laneSums += laneSums >> 32;
        laneSums += laneSums >> 16;
        *sum = uint8_t(*sum + laneSums);
    }
    p += 2 * done;
    address += done;
    for (; done < count; ++done, ++address) {
        uint8_t byte;
        if (!ReadHexByte(p, &byte)) return FailNotHex(load, p - 2, 2);
        if (address >= load.flashSize) {
            load.stop.fault = HexFault::kPastFlashSize;
            load.stop.address = address;
            return Fail(load, HEX_TOO_BIG);
        }
        load.image[address] = byte;
        *sum = uint8_t(*sum + byte);
    }
    return p;
}

#ifdef HEX2VER_X86_VECTORS
// The records most HEX files are made of: data records of 16 or 32 bytes that lie wholly inside the image, every
// field hex digits, the checksum right, and the line ended right after it by CR LF or LF. With SSSE3, such a record
// is loaded on a path of its own, which returns the start of the next line, or nullptr for any other record, which
// LoadRecord then reads from its start: the bytes the path has stored by then are ones LoadRecord stores again, so
// that the outcome is the same.

// Where the data of a record whose count, offset and type are decoded in header go, if the record may be a
// common one; nullptr otherwise.
inline uint8_t* CommonRecordData(const HexLoad& load, const uint8_t* header) {
    const unsigned count = header[0];
    const uint64_t address = uint64_t(load.base) + unsigned(header[1] << 8 | header[2]);
    if (header[3] != 0x00 || (count != 16 && count != 32) || address + count > load.flashSize) return nullptr;
    return load.image + address;
}

// The start of the next line, if the line ends at p with CR LF or LF; nullptr otherwise.
inline const char* NextLineAt(const char* p) {
    if (p[0] == '\n') return p + 1;
    if (p[0] == '\r' && p[1] == '\n') return p + 2;
    return nullptr;
}

// Decodes the sixteen characters at p into eight bytes, in the low half of the result, the first character of each
// pair the high digit; *valid gets a bit a character, set for a hex digit.
__attribute__((target("ssse3"))) inline __m128i DecodeSixteenDigitsSsse3(const char* p, unsigned* valid) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    *valid = unsigned(_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)));
    // A digit's value is its low four bits, plus 9 for a letter; each pair makes sixteen times the first plus the
    // second in a 16-bit lane, and the lanes are packed into bytes.
    const __m128i nibbles =
        _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), _mm_and_si128(isLetter, _mm_set1_epi8(9)));
    const __m128i pairs = _mm_maddubs_epi16(nibbles, _mm_set1_epi16(0x0110));
    return _mm_packus_epi16(pairs, pairs);
}

// The common record of Count data bytes whose ':' is at p, with SSSE3: its characters from the count to the
// checksum are decoded sixteen at a time, and checked, summed and stored in registers. first holds the first eight
// bytes, header and data, which the caller decoded from the first sixteen characters; the data go to bytes.
template <unsigned Count>
__attribute__((target("ssse3"))) inline const char* LoadCommonRecordOfSsse3(uint8_t* bytes, const char* p,
                                                                            __m128i first) {
    // The groups of sixteen characters after the first, the last of them holding the last eight data digits, the
    // checksum and six characters after it; the bytes they give, sixteen in each register: the header, the data,
    // the checksum and three more.
    constexpr unsigned kGroups = (8 + 2 * Count + 2 + 15) / 16 - 1;
    __m128i record[kGroups / 2 + 1];
    __m128i decoded = first;
    bool valid = true;
    for (unsigned group = 1; group <= kGroups; ++group) {
        unsigned digits;
        const __m128i eight = DecodeSixteenDigitsSsse3(p + 1 + 16 * group, &digits);
        const unsigned needed = group < kGroups ? 0xFFFF : 0x3FF;
        valid &= (digits & needed) == needed;
        if (group % 2) {
            record[group / 2] = _mm_unpacklo_epi64(decoded, eight);
        } else {
            decoded = eight;
        }
    }
    if (kGroups % 2 == 0) record[kGroups / 2] = decoded;
    if (!valid) return nullptr;
    // Header, data and checksum sum to 0 in a right record; the three bytes after the checksum are left out.
    const __m128i keepFive = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    record[kGroups / 2] = _mm_and_si128(record[kGroups / 2], keepFive);
    __m128i sums = _mm_setzero_si128();
    for (const __m128i& sixteen : record) sums = _mm_add_epi64(sums, _mm_sad_epu8(sixteen, _mm_setzero_si128()));
    if (uint8_t(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4)) != 0) return nullptr;
    const char* next = NextLineAt(p + 1 + 8 + 2 * Count + 2);
    if (!next) return nullptr;
    // The data start four bytes into the record, after the header.
    for (unsigned i = 0; i < Count / 16; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), _mm_alignr_epi8(record[i + 1], record[i], 4));
    }
    return next;
}

// The common record whose ':' is at p, with SSSE3; p has kLongestRecord readable bytes.
__attribute__((target("ssse3"))) const char* LoadCommonRecordSsse3(HexLoad& load, const char* p) {
    unsigned digits;
    const __m128i first = DecodeSixteenDigitsSsse3(p + 1, &digits);
    if (digits != 0xFFFF) return nullptr;
    uint8_t header[8];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(header), first);
    uint8_t* bytes = CommonRecordData(load, header);
    if (!bytes) return nullptr;
    return header[0] == 16 ? LoadCommonRecordOfSsse3<16>(bytes, p, first)
                           : LoadCommonRecordOfSsse3<32>(bytes, p, first);
}
#endif

// Loads the record whose ':' is at p; p has kLongestRecord readable bytes. Returns the position after the
// record's checksum, or nullptr once a status bit is set.
const char* LoadRecord(HexLoad& load, const char* p) {
    // Count, load offset and type: eight characters that must all be hex digits, whichever fails first. The
    // eight characters after them are decoded too, and not used.
    uint8_t header[8];
    if (!(DecodeSixteenDigits(p + 1, header) & 1)) return FailNotHex(load, p + 1, 8);
    p += 9;
    const unsigned count = header[0];
    const uint16_t offset = uint16_t(header[1] << 8 | header[2]);
    const uint8_t type = header[3];
    uint8_t sum = uint8_t(header[0] + header[1] + header[2] + header[3]);
    uint16_t value;
    switch (type) {
    case 0x00:
        p = LoadData(load, p, count, load.base + offset, &sum);
        if (!p) return nullptr;
        break;
    case 0x01:
        return Fail(load, HEX_END);
    case 0x02:
    case 0x04:
        // One four-digit value, whatever the count says.
        if (!ReadHexWord(p, &value, &sum)) return FailNotHex(load, p - 4, 4);
        load.base = type == 0x02 ? uint32_t(value) << 4 : uint32_t(value) << 16;
        break;
    case 0x03:
    case 0x05:
        // A start address: checked, otherwise of no use to a FLASH image.
        for (unsigned i = 0; i < count; ++i) {
            uint8_t byte;
            if (!ReadHexByte(p, &byte)) return FailNotHex(load, p - 2, 2);
            sum = uint8_t(sum + byte);
        }
        break;
    default:
        load.stop.fault = HexFault::kUnknownType;
        load.stop.type = type;
        return Fail(load, HEX_CORRUPT);
    }
    uint8_t checksum;
    if (!ReadHexByte(p, &checksum)) return FailNotHex(load, p - 2, 2);
    if (uint8_t(sum + checksum) != 0) {
        load.stop.fault = HexFault::kBadChecksum;
        load.stop.checksumFound = checksum;
        load.stop.checksumNeeded = uint8_t(0 - sum);
        return Fail(load, HEX_BAD_SUM);
    }
    return p;
}

// Loads the records of text[0, size) and returns how many bytes it consumed; common records with LoadCommon, where
// the vector level has such a path (not nullptr). Unless textEnds, it stops before a record that may not be whole
// yet (fewer than kLongestRecord bytes left): the caller passes those bytes again, followed by more text. With
// textEnds the load always finishes.
template <const char* (*LoadCommon)(HexLoad&, const char*)>
inline __attribute__((always_inline)) size_t LoadHexBlockWith(HexLoad& load, const char* text, size_t size,
                                                              bool textEnds) {
    const char* p = text;
    const char* end = text + size;
    while (!load.finished) {
        if (load.skippingLine) {
            if (end - p >= 2 && p[0] == '\r' && p[1] == '\n') {
                p += 2;
            } else {
                const void* lineFeed = std::memchr(p, '\n', size_t(end - p));
                if (!lineFeed) {
                    p = end;
                    load.finished = textEnds;
                    if (textEnds) load.stop.fault = HexFault::kNoEndRecord;
                    break;
                }
                p = static_cast<const char*>(lineFeed) + 1;
            }
            load.skippingLine = false;
            ++load.lineFeeds;
        }
        if constexpr (LoadCommon != nullptr) {
            // Common records one after another, as long as they come and are whole; each ends its line.
            const char* common;
            uint64_t records = 0;
            while (end - p >= ptrdiff_t(kLongestRecord) && *p == ':' && (common = LoadCommon(load, p))) {
                p = common;
                ++records;
            }
            load.lineFeeds += records;
        }
        size_t left = size_t(end - p);
        if (left < kLongestRecord && !textEnds) break;
        if (left == 0) {
            load.stop.fault = load.lineFeeds == 0 ? HexFault::kEmptyText : HexFault::kNoEndRecord;
            load.finished = true;
            break;
        }
        if (*p != ':') {
            load.stop.fault = HexFault::kNoColon;
            load.stop.character = uint8_t(*p);
            load.stop.line = load.lineFeeds + 1;
            load.finished = true;
            break;
        }
        const char* next;
        if (left >= kLongestRecord) {
            next = LoadRecord(load, p);
        } else {
            // The last record of the text: padded with bytes that are no hex digits, so that a field running past
            // the end fails like a field cut short.
            char last[kLongestRecord] = {};
            std::memcpy(last, p, left);
            const char* after = LoadRecord(load, last);
            next = after ? p + (after - last) : nullptr;
            if (load.stop.fault == HexFault::kNotHexDigit && load.faultAt >= last + left) {
                load.stop.fault = HexFault::kCutShort;
            }
        }
        if (!next) {
            load.stop.line = load.lineFeeds + 1;
            load.finished = true;
            break;
        }
        p = next;
        load.skippingLine = true;
    }
    return size_t(p - text);
}

#ifdef HEX2VER_X86_VECTORS
__attribute__((target("ssse3"))) size_t LoadHexBlockSsse3(HexLoad& load, const char* text, size_t size,
                                                           bool textEnds) {
    return LoadHexBlockWith<LoadCommonRecordSsse3>(load, text, size, textEnds);
}
#endif

size_t LoadHexBlock(HexLoad& load, const char* text, size_t size, bool textEnds) {
#ifdef HEX2VER_X86_VECTORS
    if (load.level == VectorLevel::kSsse3) return LoadHexBlockSsse3(load, text, size, textEnds);
#endif
    return LoadHexBlockWith<nullptr>(load, text, size, textEnds);
}

}  // namespace

uint8_t LoadHexTextAtLevel(VectorLevel level, const char* text, size_t size, uint8_t* image, uint32_t flashSize,
                           HexStop* stop) {
    HexLoad load{image, flashSize, level};
    LoadHexBlock(load, text, size, true);
    if (stop) *stop = load.stop;
    return load.status;
}

uint8_t LoadHexText(const char* text, size_t size, uint8_t* image, uint32_t flashSize, HexStop* stop) {
    return LoadHexTextAtLevel(BestVectorLevel(), text, size, image, flashSize, stop);
}

uint8_t LoadHex(const HexTextReader& read, uint8_t* image, uint32_t flashSize, HexStop* stop) {
    HexLoad load{image, flashSize, BestVectorLevel()};
    std::unique_ptr<char[]> buffer(new char[kReadBlock]);
    size_t held = 0;
    while (!load.finished) {
        size_t got = 0;
        bool textEnds = !read(buffer.get() + held, kReadBlock - held, &got) || got == 0;
        held += got;
        size_t used = LoadHexBlock(load, buffer.get(), held, textEnds);
        held -= used;
        std::memmove(buffer.get(), buffer.get() + used, held);
    }
    if (stop) *stop = load.stop;
    return load.status;
}
