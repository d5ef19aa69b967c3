/*
 * Tests the Intel HEX loader on whole texts, on texts handed over piece by piece, and on a real
 * file, checking the status, the image bytes and the HexStop report of where and why a load ended.
 * Records are built by a helper that works out their checksum. Every whole-text load goes through
 * Load, which repeats the load at each vector level the processor runs and requires all of them to
 * agree. Parameterised tables cover statuses, the common 16- and 32-byte records, base addresses
 * and stop reports, while loops try every character value at chosen positions. Images start filled
 * with 0xFF, so untouched bytes read as erased.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "files.h"
#include "hex_loader.h"
#include "hex_loader_levels.h"

// Field-by-field equality so EXPECT_EQ can compare stop reports; a field a fault does not set must
// still match its default.
bool operator==(const HexStop& a, const HexStop& b) {
    return a.fault == b.fault && a.line == b.line && a.character == b.character && a.type == b.type &&
           a.checksumFound == b.checksumFound && a.checksumNeeded == b.checksumNeeded && a.address == b.address;
}

// Prints a stop in failure messages; the one-byte fields are widened to int so they show as
// numbers, not as characters.
std::ostream& operator<<(std::ostream& os, const HexStop& stop) {
    return os << "{fault " << int(stop.fault) << ", line " << stop.line << ", character " << int(stop.character)
              << ", type " << int(stop.type) << ", checksum " << int(stop.checksumFound) << " needing "
              << int(stop.checksumNeeded) << ", address " << stop.address << "}";
}

namespace {

// A record with its checksum worked out: Record(0x00, 0x0010, {1, 2}) is ":020010000102EB".
std::string Record(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    // The checksum covers the count, both offset bytes, the type and every data byte; for the
    // example above that is 2 + 0x10 + 1 + 2 = 0x15.
    unsigned sum = unsigned(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
    char field[16];
    // The header is nine characters plus the terminator, which fits the 16-byte buffer that each
    // later two-digit field reuses.
    std::snprintf(field, sizeof field, ":%02X%04X%02X", unsigned(data.size()), unsigned(offset), unsigned(type));
    std::string record = field;
    for (uint8_t byte : data) {
        std::snprintf(field, sizeof field, "%02X", unsigned(byte));
        record += field;
        sum += byte;
    }
    // Two's complement of the low byte: 0x100 - 0x15 = 0xEB. The outer % 0x100 turns a low byte of
    // 0 into 00 rather than the three digits 100.
    std::snprintf(field, sizeof field, "%02X", (0x100 - sum % 0x100) % 0x100);
    return record + field;
}

// End-of-file record: count 0, offset 0, type 01, checksum FF.
const std::string kEnd = ":00000001FF";

// One load's result: the status code, the flash image it filled and the stop report.
struct Loaded {
    uint8_t status;
    std::vector<uint8_t> image;
    HexStop stop;
};

// Loads text at every vector level this processor runs, which must all give the same status, image and stop.
Loaded Load(const std::string& text, uint32_t flashSize = 16) {
    // Each level gets its own image erased to 0xFF, so a byte written at one level cannot hide a
    // byte missing at another.
    Loaded portable{0, std::vector<uint8_t>(flashSize, 0xFF), {}};
    portable.status = LoadHexTextAtLevel(VectorLevel::kPortable, text.data(), text.size(), portable.image.data(),
                                         flashSize, &portable.stop);
    for (VectorLevel level : kVectorLevels) {
        // The portable level, loaded once above, is the reference; levels this processor cannot
        // run are skipped rather than failed.
        if (level == VectorLevel::kPortable || !ProcessorRuns(level)) continue;
        Loaded loaded{0, std::vector<uint8_t>(flashSize, 0xFF), {}};
        loaded.status =
            LoadHexTextAtLevel(level, text.data(), text.size(), loaded.image.data(), flashSize, &loaded.stop);
        // Each mismatch names its level and the loop goes on, so every level that differs is
        // reported; the caller checks only the portable result.
        EXPECT_EQ(loaded.status, portable.status) << "vector level " << int(level);
        EXPECT_TRUE(loaded.image == portable.image) << "vector level " << int(level);
        EXPECT_EQ(loaded.stop, portable.stop) << "vector level " << int(level);
    }
    return portable;
}

// The tables of cases below name each case first: the name is its test's, and what a failure shows of it.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    // Parameterised test names come from the case's name field, so names within a table must be
    // unique and made of letters, digits and underscores.
    return info.param.name;
}

// Enabled only for types whose name member is declared const char*, so gtest prints a case by its
// name rather than its bytes.
template <typename Case, typename = std::enable_if_t<std::is_same_v<decltype(Case::name), const char*>>>
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.name;
}

TEST(LoadHexTest, RecordChecksumHelperMatchesAKnownRecord) {
    // Checks the helper against a hand-written record, and the end record against kEnd, so every
    // test built on Record rests on a known checksum.
    EXPECT_EQ(Record(0x00, 0x0010, {1, 2}), ":020010000102EB");
    EXPECT_EQ(Record(0x01, 0, {}), kEnd);
}

// One row: a text loaded into an image of flashSize bytes, and the status it must give. A status
// of 0 means the load ended without an end record and without one of the named failure codes, as
// with a missing colon.
struct StatusCase {
    const char* name;
    std::string text;
    uint32_t flashSize;
    uint8_t status;
};

class LoadStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(LoadStatusTest, GivesStatus) {
    EXPECT_EQ(Load(GetParam().text, GetParam().flashSize).status, GetParam().status);
}

// Bytes 0x11 and 0x22 at offset 0: the sum is 2 + 0x33 = 0x35, so the checksum is CB and the text
// is :020000001122CB.
const std::string kData = Record(0x00, 0, {0x11, 0x22});

// The rows set out the loader's rules. A line ends only at a line feed, so bare carriage returns
// leave later records unread. Text after a checksum is skipped to the line end. The end record
// stops the load once its type is read, whatever its count, offset or checksum. Bytes are checked
// one at a time in order, so the first failing byte sets the status: out of range before a bad
// digit gives too big. Anything before the colon ends the load without an end record.
INSTANTIATE_TEST_SUITE_P(
    Records, LoadStatusTest,
    testing::Values(
        StatusCase{"OnlyEndRecord", kEnd + "\r\n", 16, HEX_END},
        StatusCase{"EndRecordWithoutLineEnd", kEnd, 16, HEX_END},
        StatusCase{"EmptyFile", "", 16, 0},
        StatusCase{"DataWithoutEndRecord", kData + "\r\n", 16, 0},
        StatusCase{"BlankBeforeColon", " " + kEnd + "\n", 16, 0},
        StatusCase{"EmptyLineFirst", "\n" + kEnd + "\n", 16, 0},
        StatusCase{"EmptyLineBetweenRecords", kData + "\n\n" + kEnd + "\n", 16, 0},
        StatusCase{"ByteOrderMark", "\xEF\xBB\xBF" + kEnd + "\n", 16, 0},
        StatusCase{"LineFeedsOnly", kData + "\n" + kEnd + "\n", 16, HEX_END},
        StatusCase{"CommentAfterChecksum", kData + "  ; boot vector\r\n" + kEnd + "\r\n", 16, HEX_END},
        StatusCase{"CarriageReturnsOnly", kData + "\r" + kEnd + "\r", 16, 0},
        StatusCase{"CarriageReturnsAfterEndRecord", kEnd + "\r" + kData + "\r", 16, HEX_END},
        StatusCase{"LastRecordWithoutLineFeed", kData, 16, 0},
        StatusCase{"LowerCaseDigits", ":0200000011aa43\n" + kEnd, 16, HEX_END},
        StatusCase{"WrongChecksum", ":020000001122CA\n" + kEnd, 16, HEX_BAD_SUM},
        StatusCase{"EndRecordWrongChecksum", ":00000001FE\n", 16, HEX_END},
        StatusCase{"EndRecordNoChecksum", ":00000001", 16, HEX_END},
        StatusCase{"EndRecordThenGarbage", kEnd + "\n\x01\x02garbage:zz\n", 16, HEX_END},
        StatusCase{"EndRecordOddCountAndOffset", ":05123401\n", 16, HEX_END},
        StatusCase{"LastByteInside", Record(0x00, 15, {0x00}) + "\n" + kEnd, 16, HEX_END},
        StatusCase{"ByteAtFlashSize", Record(0x00, 15, {0x00, 0xFF}) + "\n" + kEnd, 16, HEX_TOO_BIG},
        StatusCase{"ZeroSizeWithData", kData + "\n" + kEnd, 0, HEX_TOO_BIG},
        StatusCase{"ZeroSizeWithoutData", Record(0x04, 0, {0, 1}) + "\n" + kEnd, 0, HEX_END},
        StatusCase{"ZeroCountData", Record(0x00, 0xFFFF, {}) + "\n" + kEnd, 0, HEX_END},
        StatusCase{"StartSegmentAddress", Record(0x03, 0, {0x12, 0x34, 0x56, 0x78}) + "\n" + kEnd, 16, HEX_END},
        StatusCase{"StartLinearAddress", Record(0x05, 0, {0x00, 0x01, 0x02, 0x03}) + "\n" + kEnd, 16, HEX_END},
        StatusCase{"StartAddressBadDigit", ":0400000312G45678\n", 16, HEX_CORRUPT},
        StatusCase{"TypeSix", Record(0x06, 0, {}) + "\n" + kEnd, 16, HEX_CORRUPT},
        StatusCase{"TypeFF", ":000000FF01\n", 16, HEX_CORRUPT},
        StatusCase{"CountNotHex", ":0G00000000\n", 16, HEX_CORRUPT},
        StatusCase{"OffsetCutShort", ":00000", 16, HEX_CORRUPT},
        StatusCase{"TypeCutShort", ":0000000", 16, HEX_CORRUPT},
        StatusCase{"DataCutShort", ":020000001122", 16, HEX_CORRUPT},
        StatusCase{"ChecksumNotHex", ":0200000011223X\n", 16, HEX_CORRUPT},
        StatusCase{"BlankInsideData", ":0200000011 2CB\n", 16, HEX_CORRUPT},
        StatusCase{"SignInsideCount", ":+100000000\n", 16, HEX_CORRUPT},
        StatusCase{"BadDigitBeyondFlashSize", ":02000F00AAZZ00\n", 16, HEX_CORRUPT},
        StatusCase{"TooBigBeforeBadDigit", ":02000F00AAAAZZ\n", 15, HEX_TOO_BIG},
        StatusCase{"AddressValueCutShort", ":02000004000", 16, HEX_CORRUPT},
        StatusCase{"AddressValueWrongChecksum", ":02000004000100\n", 16, HEX_BAD_SUM},
        // Types 02 and 04 read one four-digit value whatever the count says; the checksum is the next byte.
        StatusCase{"LinearAddressCountFour", ":040000040001F70000\n" + kEnd, 16, HEX_END},
        StatusCase{"LinearAddressCountFourWrongSum", ":04000004000100000000\n" + kEnd, 16, HEX_BAD_SUM}),
    CaseName<StatusCase>);

TEST(LoadHexTest, StoresDataAtTheirAddressesAndLeavesTheRestErased) {
    // The mixed-case :02000A00abCD7C sums 2 + 0x0A + 0xAB + 0xCD = 0x184, low byte 0x84, so its
    // checksum is 0x7C; it stores AB and CD at 10 and 11.
    Loaded loaded = Load(Record(0x00, 2, {0x0C, 0x94, 0x5D}) + "\r\n" + ":02000A00abCD7C\r\n" + kEnd + "\r\n", 16);
    ASSERT_EQ(loaded.status, HEX_END);
    std::vector<uint8_t> expected(16, 0xFF);
    expected[2] = 0x0C, expected[3] = 0x94, expected[4] = 0x5D, expected[10] = 0xAB, expected[11] = 0xCD;
    EXPECT_EQ(loaded.image, expected);
}

TEST(LoadHexTest, EndRecordAloneLeavesImageErased) {
    Loaded loaded = Load(kEnd, 64);
    EXPECT_EQ(loaded.status, HEX_END);
    EXPECT_EQ(loaded.image, std::vector<uint8_t>(64, 0xFF));
}

TEST(LoadHexTest, NothingAfterEndRecordIsLoaded) {
    // In a four-byte image, the data record after the end record would put 0x42 at address 0 if
    // reading went on.
    Loaded loaded = Load(kEnd + "\n" + Record(0x00, 0, {0x42}) + "\n", 4);
    EXPECT_EQ(loaded.status, HEX_END);
    EXPECT_EQ(loaded.image[0], 0xFF);
}

TEST(LoadHexTest, LaterRecordOverwritesEarlierOne) {
    // Bytes go to 4 and 5, then 5 again: records are applied in text order with no overlap check,
    // so 0x07 wins.
    Loaded loaded = Load(Record(0x00, 4, {0x01, 0x02}) + "\n" + Record(0x00, 5, {0x07}) + "\n" + kEnd, 8);
    ASSERT_EQ(loaded.status, HEX_END);
    EXPECT_EQ(loaded.image[4], 0x01);
    EXPECT_EQ(loaded.image[5], 0x07);
}

TEST(LoadHexTest, WrongChecksumKeepsBytesAlreadyStored) {
    // The checksum CA is wrong (CB is needed), yet both data bytes are already in the image when
    // it is read; the status reports the fault but nothing is undone.
    Loaded loaded = Load(":020000001122CA\n", 4);
    ASSERT_EQ(loaded.status, HEX_BAD_SUM);
    EXPECT_EQ(loaded.image[0], 0x11);
    EXPECT_EQ(loaded.image[1], 0x22);
}

TEST(LoadHexTest, TooBigStopsAtTheFirstByteOutside) {
    // Offset 2 with three bytes in a four-byte image: 0x01 and 0x02 land at 2 and 3, and the load
    // stops at address 4 before 0x03 is written.
    Loaded loaded = Load(Record(0x00, 2, {0x01, 0x02, 0x03}), 4);
    ASSERT_EQ(loaded.status, HEX_TOO_BIG);
    EXPECT_EQ(loaded.image, (std::vector<uint8_t>{0xFF, 0xFF, 0x01, 0x02}));
}

// Every character value, at either end of both halves of a sixteen-digit group, is a digit with its value or fails
// the record as corrupt.
TEST(LoadHexTest, EveryCharacterInADataGroupIsJudgedAlone) {
    const std::string digits = "0123456789ABCDEFabcdef";
    for (int c = 0; c < 256; ++c) {
        const bool isDigit = digits.find(char(c)) != std::string::npos;
        // Position 0 is the high digit of byte 0, 7 the low digit of byte 3, 8 the high digit of
        // byte 4, and 15 the low digit of byte 7.
        for (size_t position : {0, 7, 8, 15}) {
            std::string data = "0011223344556677";
            data[position] = char(c);
            // The value of the pair that holds the changed digit: with 'A' at position 0 the pair
            // is A0, which is 0xA0.
            unsigned value = isDigit ? unsigned(std::stoul(data.substr(position & ~size_t(1), 2), nullptr, 16)) : 0;
            // The first sum is 8 + 0x11 * (0 + 1 + ... + 7) = 484. The pair's old value, 0x11
            // times its index, is swapped for the new one: for 'A' at 0, 484 + 160 = 644, low byte
            // 0x84, checksum 0x7C.
            unsigned sum = 8 + 0x11 * 28 - 0x11 * ((position / 2) % 8) + value;  // count + data, changed pair
            char checksum[4];
            std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - sum % 0x100) % 0x100);
            Loaded loaded = Load(":08000000" + data + checksum + "\n" + kEnd, 8);
            // A non-digit must give corrupt rather than a bad checksum, since the digit is judged
            // before the checksum is reached.
            ASSERT_EQ(loaded.status, isDigit ? HEX_END : HEX_CORRUPT) << "character " << c << " at " << position;
            if (isDigit) {
                // Only the changed byte is checked here; the other bytes are covered by the
                // status.
                EXPECT_EQ(loaded.image[position / 2], value) << "character " << c << " at " << position;
            }
        }
    }
}

// The records most HEX files are made of, 16 or 32 data bytes, which have a path of their own, and the ways a
// record of that size can be another one.
std::vector<uint8_t> Data(size_t count) {
    std::vector<uint8_t> data(count);
    // Bytes 7, 36, 65 and so on, wrapping at 256. Each value depends only on i, so Data(16) equals
    // the first 16 bytes of Data(32), which the common-record rows rely on.
    for (size_t i = 0; i < count; ++i) data[i] = uint8_t(i * 29 + 7);
    return data;
}

std::string WithChecksum(std::string record, int change) {
    // Reads the record's last two digits as its checksum and writes back (checksum + change) &
    // 0xFF; a change of 1 makes the checksum one too high.
    unsigned checksum = unsigned(std::stoul(record.substr(record.size() - 2), nullptr, 16));
    char field[4];
    std::snprintf(field, sizeof field, "%02X", (checksum + unsigned(change)) & 0xFF);
    return record.replace(record.size() - 2, 2, field);
}

std::string LowerCase(std::string text) {
    // Lower-cases the whole record; only the hex letters change, not the value the record carries.
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::tolower(c)); });
    return text;
}

// The expected data of a row are the first stored bytes of Data(32), placed at address, with the
// rest of the image 0xFF.
struct CommonCase {
    const char* name;
    std::string text;
    uint32_t flashSize;
    uint8_t status;
    uint32_t address;  // where the data go
    size_t stored;     // how many of them are stored
};

class CommonRecordTest : public testing::TestWithParam<CommonCase> {};

// The path is taken where the longest record would fit in what is left of the text: the text is tried with bytes
// that end the load (no ':') after it, too.
const std::string kFarEnd(600, '\0');

TEST_P(CommonRecordTest, LoadsAsAnyRecord) {
    const CommonCase& c = GetParam();
    std::vector<uint8_t> expected(c.flashSize, 0xFF);
    const std::vector<uint8_t> data = Data(32);
    // stored can be below the record's count, as for a record cut off by the image end, or 0 for a
    // record that writes nothing.
    std::copy(data.begin(), data.begin() + std::ptrdiff_t(c.stored), expected.begin() + c.address);
    // Each text is loaded as it stands and again followed by 600 NUL bytes, so the path taken with
    // room to spare is checked alongside the one taken near the text's end; the NULs must change
    // neither status nor image.
    for (const std::string& text : {c.text, c.text + kFarEnd}) {
        Loaded loaded = Load(text, c.flashSize);
        EXPECT_EQ(loaded.status, c.status) << text.size() << " bytes";
        EXPECT_TRUE(loaded.image == expected) << text.size() << " bytes";
    }
}

// OneByteBeyondTheImage: offset 49 plus 16 bytes runs to 65 in a 64-byte image, so 15 are stored.
// AcrossSixtyFourKilobytes: base 0x0001 << 16 plus 0xFFF8 is 0x1FFF8, and the 16 bytes end exactly
// at 0x20008 without the offset wrapping to 0. ChecksumNotHex keeps the 41 characters before the
// checksum and puts G in its place, so all 16 bytes are stored first. A type 03 record of 16 bytes
// loads and stores nothing.
INSTANTIATE_TEST_SUITE_P(
    Records, CommonRecordTest,
    testing::Values(
        CommonCase{"SixteenCrLf", Record(0x00, 0x20, Data(16)) + "\r\n" + kEnd, 64, HEX_END, 0x20, 16},
        CommonCase{"ThirtyTwoLf", Record(0x00, 0, Data(32)) + "\n" + kEnd + "\n", 64, HEX_END, 0, 32},
        CommonCase{"LowerCase", LowerCase(Record(0x00, 0, Data(32))) + "\n" + kEnd, 64, HEX_END, 0, 32},
        CommonCase{"EndsAtTheImageEnd", Record(0x00, 48, Data(16)) + "\r\n" + kEnd, 64, HEX_END, 48, 16},
        CommonCase{"OneByteBeyondTheImage", Record(0x00, 49, Data(16)) + "\r\n" + kEnd, 64, HEX_TOO_BIG, 49, 15},
        CommonCase{"WrongChecksum", WithChecksum(Record(0x00, 0, Data(32)), 1) + "\r\n" + kEnd, 64, HEX_BAD_SUM, 0,
                   32},
        CommonCase{"ChecksumNotHex", Record(0x00, 0, Data(16)).substr(0, 41) + "G\r\n" + kEnd, 64, HEX_CORRUPT, 0,
                   16},
        CommonCase{"CommentAfterChecksum", Record(0x00, 0, Data(32)) + " ; boot\r\n" + kEnd, 64, HEX_END, 0, 32},
        CommonCase{"CarriageReturnAlone", Record(0x00, 0, Data(16)) + "\r" + kEnd + "\r", 64, 0, 0, 16},
        CommonCase{"CarriageReturnThenText", Record(0x00, 0, Data(16)) + "\r;\n" + kEnd, 64, HEX_END, 0, 16},
        CommonCase{"LastRecordWithoutLineEnd", Record(0x00, 0, Data(16)), 64, 0, 0, 16},
        CommonCase{"AcrossSixtyFourKilobytes",
                   Record(0x04, 0, {0x00, 0x01}) + "\n" + Record(0x00, 0xFFF8, Data(16)) + "\n" + kEnd,
                   0x20008, HEX_END, 0x1FFF8, 16},
        CommonCase{"StartAddressOfSixteen", Record(0x03, 0, Data(16)) + "\n" + kEnd, 64, HEX_END, 0, 0},
        CommonCase{"TypeSixOfThirtyTwo", Record(0x06, 0, Data(32)) + "\n" + kEnd, 64, HEX_CORRUPT, 0, 0}),
    CaseName<CommonCase>);

// Every character value in every sixteen-digit group of the data of a 16- or 32-byte record, and in its checksum,
// is a digit with its value or fails the record as corrupt, the bytes before it stored.
TEST(LoadHexTest, EveryCharacterOfACommonRecordIsJudgedAlone) {
    const std::string digits = "0123456789ABCDEFabcdef";
    for (size_t count : {16, 32}) {
        // Type 00 at offset 0, so each data byte's image address equals its index.
        const std::string record = Record(0x00, 0, Data(count));
        std::vector<size_t> positions;
        // Data digits start at 9, after the colon, count, offset and type. An odd step of 7
        // alternates high and low digits and lands at least twice in every sixteen-digit group.
        for (size_t position = 9; position < record.size() - 2; position += 7) positions.push_back(position);
        positions.insert(positions.end(), {record.size() - 2, record.size() - 1});  // the checksum
        for (size_t position : positions) {
            for (int c = 0; c < 256; ++c) {
                std::string text = record;
                text[position] = char(c);
                const bool isDigit = digits.find(char(c)) != std::string::npos;
                // The record is upper case, so a lower-case letter for the same digit counts as
                // unchanged.
                const bool same = std::toupper(c) == record[position];
                // For the checksum digits, at size - 2 = 9 + 2 * count and at size - 1, this gives
                // count, one past the data.
                const size_t byte = (position - 9) / 2;  // the data byte, or count for the checksum
                Loaded loaded = Load(text + "\r\n" + kEnd + kFarEnd, 64);
                // One changed digit moves the sum by 1 to 15, or by 16 to 240, never by a multiple
                // of 256, so any other digit gives a bad checksum.
                ASSERT_EQ(loaded.status, !isDigit ? HEX_CORRUPT : same ? HEX_END : HEX_BAD_SUM)
                    << count << " bytes, character " << c << " at " << position;
                std::vector<uint8_t> expected(64, 0xFF);
                const std::vector<uint8_t> data = Data(count);
                // A non-digit stores only the bytes before its own byte, even when it is the low
                // digit after a good high one; a digit, right or wrong, lets every byte be stored.
                std::copy(data.begin(), data.begin() + std::ptrdiff_t(isDigit ? count : std::min(byte, count)),
                          expected.begin());
                if (isDigit && byte < count) {
                    // The changed byte is stored as read; a change at position 16, for example, is
                    // the low digit of byte 3.
                    expected[byte] = uint8_t(std::stoul(text.substr(9 + 2 * byte, 2), nullptr, 16));
                }
                ASSERT_TRUE(loaded.image == expected) << count << " bytes, character " << c << " at " << position;
            }
        }
    }
}

// A base record, the offset of a two-byte data record after it, and the absolute address where the
// first of those bytes must land.
struct BaseCase {
    const char* name;
    std::string baseRecord;
    uint16_t offset;
    uint32_t address;
};

class BaseAddressTest : public testing::TestWithParam<BaseCase> {};

TEST_P(BaseAddressTest, DataLandsAtBasePlusOffset) {
    const BaseCase& c = GetParam();
    // The image ends right after the two data bytes, so the second one is its last byte.
    uint32_t flashSize = c.address + 2;
    Loaded loaded = Load(c.baseRecord + "\n" + Record(0x00, c.offset, {0xA5, 0x5A}) + "\n" + kEnd, flashSize);
    ASSERT_EQ(loaded.status, HEX_END);
    EXPECT_EQ(loaded.image[c.address], 0xA5);
    EXPECT_EQ(loaded.image[c.address + 1], 0x5A);
    // All but the two written bytes must still be 0xFF; since neither 0xA5 nor 0x5A is 0xFF, this
    // shows nothing else was written.
    EXPECT_EQ(std::count(loaded.image.begin(), loaded.image.end(), 0xFF), std::ptrdiff_t(flashSize - 2));
}

// Type 02 values are multiplied by 16 (0x1000 gives 0x10000; 0x0800 plus offset 0x10 gives 0x8010)
// and type 04 values by 65536 (0x0001 plus 0x1234 gives 0x11234).
INSTANTIATE_TEST_SUITE_P(
    Records, BaseAddressTest,
    testing::Values(BaseCase{"Segment1000", Record(0x02, 0, {0x10, 0x00}), 0x0000, 0x10000},
                    BaseCase{"Segment0800", Record(0x02, 0, {0x08, 0x00}), 0x0010, 0x8010},
                    BaseCase{"Linear0001", Record(0x04, 0, {0x00, 0x01}), 0x0000, 0x10000},
                    BaseCase{"LinearThenOffset", Record(0x04, 0, {0x00, 0x01}), 0x1234, 0x11234},
                    // A data record runs on past a 64 KiB boundary without a new base record.
                    BaseCase{"AcrossBoundary", Record(0x04, 0, {0x00, 0x00}), 0xFFFF, 0xFFFF}),
    CaseName<BaseCase>);

TEST(LoadHexTest, StartAddressRecordsLeaveImageAlone) {
    // Types 05 and 03 carry start addresses; neither writes into the image.
    Loaded loaded = Load(Record(0x05, 0, {0x00, 0x00, 0x00, 0x01}) + "\n" + Record(0x03, 0, {0x00, 0x00, 0x00, 0x02}) +
                             "\n" + kEnd,
                         8);
    EXPECT_EQ(loaded.status, HEX_END);
    EXPECT_EQ(loaded.image, std::vector<uint8_t>(8, 0xFF));
}

// A HEX text of many records of every length, with comments, CR LF and LF line ends and a type 04 record.
std::string ManyRecords() {
    std::string text;
    // Running load address. The 300 lengths sum to at most 32640 + 44 * 255 = 43860, so offsets
    // never pass 16 bits and every byte fits a 65536-byte image.
    uint32_t address = 0;
    for (int i = 0; i < 300; ++i) {
        // A type 04 record with base 0 is put in while the address is in the first 200 bytes of a
        // 4096-byte block, so base records sit between data records without moving them.
        if (address % 4096 < 200) text += Record(0x04, 0, {0x00, 0x00}) + "\n";
        // Lengths (i * 37) % 256 take every value from 0 to 255 over the first 256 records, since
        // 37 is odd.
        std::vector<uint8_t> data(size_t((i * 37) % 256));
        for (size_t k = 0; k < data.size(); ++k) data[k] = uint8_t(i * 7 + k);
        // Every third record, starting with the first, ends in a comment of i dashes and a bare
        // line feed, so comment lines grow to about 300 characters; the others end in CR LF.
        text += Record(0x00, uint16_t(address), data) + (i % 3 ? "\r\n" : " ; note " + std::string(i, '-') + "\n");
        address += uint32_t(data.size());
    }
    return text + kEnd + "\r\n";
}

// Hands text to LoadHex at most piece bytes at a time, as a pipe or a slow device may.
Loaded LoadInPieces(const std::string& text, size_t piece, uint32_t flashSize) {
    // The closure advances next through text; once the text is used up it keeps returning true
    // with *got = 0, which is how the end of the text is given.
    Loaded loaded{0, std::vector<uint8_t>(flashSize, 0xFF), {}};
    size_t next = 0;
    loaded.status = LoadHex([&](char* buffer, size_t capacity, size_t* got) {
        *got = std::min({piece, capacity, text.size() - next});
        std::memcpy(buffer, text.data() + next, *got);
        next += *got;
        return true;
    }, loaded.image.data(), flashSize, &loaded.stop);
    return loaded;
}

TEST(LoadHexPiecesTest, PiecesOfAnySizeLoadLikeTheWholeText) {
    const std::string text = ManyRecords();
    const Loaded whole = Load(text, 65536);
    ASSERT_EQ(whole.status, HEX_END);
    // Sizes from a single byte up, 520 to 522 on either side of 521, and 4096, which is longer
    // than any line here.
    for (size_t piece : {1, 2, 7, 64, 520, 521, 522, 4096}) {
        Loaded pieces = LoadInPieces(text, piece, 65536);
        EXPECT_EQ(pieces.status, HEX_END) << "piece " << piece;
        EXPECT_TRUE(pieces.image == whole.image) << "piece " << piece;
    }
}

TEST(LoadHexPiecesTest, FailuresInPiecesMatchTheWholeText) {
    // Texts that end inside a record, after a bare carriage return, at a bad digit, and with a
    // stray byte after the end record of a long text.
    for (const std::string& text : {std::string(":0200000011"), kData + "\r", kData + "\n:0G", ManyRecords() + "x"}) {
        const Loaded whole = Load(text, 65536);
        for (size_t piece : {1, 3, 521}) {
            const Loaded pieces = LoadInPieces(text, piece, 65536);
            // The whole stop report must match, line and character included, so line counting has
            // to carry across reads.
            EXPECT_EQ(pieces.status, whole.status) << text.substr(0, 20) << " " << piece;
            EXPECT_EQ(pieces.stop, whole.stop) << text.substr(0, 20) << " " << piece;
        }
    }
}

// A read error counts as the end of the text where it happens: inside a field, before a record, in the skip to
// the line end, after the end-of-file record.
TEST(LoadHexPiecesTest, ReadErrorIsTheEndOfTheText) {
    const std::string text = kData + " ;\r\n" + kEnd + "\r\n";
    // Every cut point from before the first byte to after the last, so the error falls in turn
    // inside the count, data, checksum, comment and line ends.
    for (size_t at = 0; at <= text.size(); ++at) {
        std::vector<uint8_t> image(16, 0xFF);
        size_t next = 0;
        uint8_t status = LoadHex([&](char* buffer, size_t capacity, size_t* got) {
            // Once at bytes have been handed out, the reader fails rather than reporting a
            // zero-byte read.
            if (next == at) return false;
            *got = std::min(capacity, at - next);
            std::memcpy(buffer, text.data() + next, *got);
            next += *got;
            return true;
        }, image.data(), 16);
        // The expected status is that of loading the first at bytes as a whole text.
        EXPECT_EQ(status, Load(text.substr(0, at)).status) << "read error after " << at << " bytes";
    }
}

TEST(LoadHexFileTest, ReadsFileLargerThanOneBlockWithLongComments) {
    std::string text;
    // 4096 records of 16 bytes fill 64 KiB, each byte (address * 13) & 0xFF.
    for (uint32_t address = 0; address < 65536; address += 16) {
        std::vector<uint8_t> data(16);
        for (size_t k = 0; k < 16; ++k) data[k] = uint8_t((address + k) * 13);
        text += Record(0x00, uint16_t(address), data);
        // Now and then a comment longer than a read block, so the skip to the line end spans reads.
        text += address % 16384 == 0 ? " " + std::string(300000, '#') + "\n" : "\r\n";
    }
    text += kEnd + "\r\n";
    // Written in binary mode, so the CR LF line ends reach the loader unchanged.
    const std::string path = testing::TempDir() + "hex2ver_loader_test.hex";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);

    InputFile* input = OpenInput(path);
    ASSERT_NE(input, nullptr);
    std::vector<uint8_t> image(65536, 0xFF);
    // ReadInput's result is passed straight through, so a failed read ends the load as in
    // ReadErrorIsTheEndOfTheText.
    uint8_t status = LoadHex([input](char* buffer, size_t capacity, size_t* got) {
        return ReadInput(input, buffer, capacity, got);
    }, image.data(), 65536);
    // The file is closed and removed before the checks, so a failing assertion below leaves no
    // file behind.
    CloseInput(input);
    std::remove(path.c_str());

    EXPECT_EQ(status, HEX_END);
    // ASSERT stops at the first wrong byte instead of reporting every byte after it.
    for (uint32_t address = 0; address < 65536; ++address) {
        ASSERT_EQ(image[address], uint8_t(address * 13)) << "address " << address;
    }
}

// A stop with the given fault and line and every other field left at HexStop's defaults; the
// helpers below set only the field a fault adds.
HexStop Stop(HexFault fault, uint64_t line) {
    HexStop stop;
    stop.fault = fault;
    stop.line = line;
    return stop;
}

// The byte that stopped the load, or 0 when the text ran out.
HexStop StopAt(HexStop stop, uint8_t character) {
    stop.character = character;
    return stop;
}

struct StopCase {
    const char* name;
    std::string text;
    uint32_t flashSize;
    HexStop stop;
};

class LoadStopTest : public testing::TestWithParam<StopCase> {};

// Where and why a load stopped, the same at every vector level and whatever pieces the text comes in.
TEST_P(LoadStopTest, SaysWhereAndWhy) {
    // Load checks every vector level; the pieces of 1, 5 and 521 bytes then check that the report
    // holds when reads split the text.
    const Loaded whole = Load(GetParam().text, GetParam().flashSize);
    EXPECT_EQ(whole.stop, GetParam().stop);
    for (size_t piece : {1, 5, 521}) {
        EXPECT_EQ(LoadInPieces(GetParam().text, piece, GetParam().flashSize).stop, GetParam().stop) << piece;
    }
}

HexStop BadChecksumStop(uint64_t line, uint8_t found, uint8_t needed) {
    HexStop stop = Stop(HexFault::kBadChecksum, line);
    stop.checksumFound = found;
    stop.checksumNeeded = needed;
    return stop;
}

HexStop UnknownTypeStop(uint64_t line, uint8_t type) {
    HexStop stop = Stop(HexFault::kUnknownType, line);
    stop.type = type;
    return stop;
}

HexStop PastFlashSizeStop(uint64_t line, uint32_t address) {
    HexStop stop = Stop(HexFault::kPastFlashSize, line);
    stop.address = address;
    return stop;
}

// Sixteen 0x5A bytes at offset 0: the sum 16 + 16 * 0x5A = 1456 has low byte 0xB0, so 0x50 is
// needed where the row finds 00.
const std::string kSixteen = Record(0x00, 0, std::vector<uint8_t>(16, 0x5A));

INSTANTIATE_TEST_SUITE_P(
    Texts, LoadStopTest,
    testing::Values(
        StopCase{"EndRecord", kData + "\n" + kEnd + "\n", 16, Stop(HexFault::kNone, 2)},
        StopCase{"ChecksumOnLineThree", kData + "\n" + kData + "\n:020000001122CA\n" + kEnd, 16,
                 BadChecksumStop(3, 0xCA, 0xCB)},
        // Records the SSSE3 path loads on its own before the faulty one.
        StopCase{"ChecksumAfterCommonRecords", kSixteen + "\r\n" + kSixteen + "\r\n" + kSixteen + "\r\n" +
                     kSixteen.substr(0, kSixteen.size() - 2) + "00\r\n", 64, BadChecksumStop(4, 0x00, 0x50)},
        StopCase{"CommentsAndLongLines", kData + " ; " + std::string(700, '#') + "\n" + kData + "\r\n:0G\n", 16,
                 StopAt(Stop(HexFault::kNotHexDigit, 3), 'G')},
        StopCase{"NotHexOnLineTwo", kData + "\n:02000000112G00\n", 16, StopAt(Stop(HexFault::kNotHexDigit, 2), 'G')},
        StopCase{"NotHexInCount", ":0G00000000\n", 16, StopAt(Stop(HexFault::kNotHexDigit, 1), 'G')},
        StopCase{"NotHexInAddressValue", ":020000040X0000\n", 16, StopAt(Stop(HexFault::kNotHexDigit, 1), 'X')},
        StopCase{"NotHexInChecksum", ":0200000011223X\n", 16, StopAt(Stop(HexFault::kNotHexDigit, 1), 'X')},
        StopCase{"BlankBeginsLineFour", kData + "\n" + kData + "\n" + kData + "\n " + kEnd + "\n", 16,
                 StopAt(Stop(HexFault::kNoColon, 4), ' ')},
        StopCase{"ByteOrderMark", "\xEF\xBB\xBF" + kEnd + "\n", 16, StopAt(Stop(HexFault::kNoColon, 1), 0xEF)},
        StopCase{"EmptyLine", kData + "\r\n\r\n" + kEnd, 16, StopAt(Stop(HexFault::kNoColon, 2), '\r')},
        StopCase{"RecordCutShortByTheEnd", kData + "\n:020000001122", 16, StopAt(Stop(HexFault::kCutShort, 2), 0)},
        StopCase{"HeaderCutShortByTheEnd", ":00000", 16, StopAt(Stop(HexFault::kCutShort, 1), 0)},
        StopCase{"RecordCutShortByItsLineEnd", ":0200000011\r\n", 16,
                 StopAt(Stop(HexFault::kLineEndsEarly, 1), '\r')},
        StopCase{"UnknownType", kData + "\n" + Record(0x06, 0, {}) + "\n", 16, UnknownTypeStop(2, 0x06)},
        StopCase{"PastFlashSizeOnLineFive",
                 kData + "\r\n" + kData + "\r\n" + kData + "\r\n" + kData + "\r\n" + Record(0x00, 6, {1, 2, 3}) +
                     "\r\n" + kEnd + "\r\n",
                 8, PastFlashSizeStop(5, 8)},
        StopCase{"PastFlashSizeAboveABase", Record(0x04, 0, {0x00, 0x01}) + "\n" + Record(0x00, 0, {1}) + "\n", 16,
                 PastFlashSizeStop(2, 0x10000)},
        StopCase{"NoEndRecord", kData + "\r\n", 16, Stop(HexFault::kNoEndRecord, 0)},
        StopCase{"LastLineUnended", kData + "\n" + kData, 16, Stop(HexFault::kNoEndRecord, 0)},
        StopCase{"CarriageReturnsOnly", kData + "\r" + kEnd + "\r", 16, Stop(HexFault::kNoEndRecord, 0)},
        StopCase{"EmptyText", "", 16, Stop(HexFault::kEmptyText, 0)}),
    CaseName<StopCase>);

}  // namespace
