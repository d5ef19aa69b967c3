/*
 * These tests check the word-image formatter, which writes each two-byte word as four hex digits
 * and CRLF, with the even byte first and a missing last odd byte shown as FF. They also check that
 * every vector level gives the same text as the portable one and as a printf reference.
 * WordImagePath is tested with a lead-byte predicate, so that a double-byte character whose trail
 * byte is 0x5C is not taken for a backslash.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "word_image.h"
#include "word_image_levels.h"

namespace {

// Formats lines [firstLine, firstLine + lineCount) at every vector level this processor runs, which must all give
// the same text.
std::string FormatAtEveryLevel(const std::vector<uint8_t>& image, uint64_t firstLine, size_t lineCount) {
    const uint32_t flashSize = uint32_t(image.size());
    // The '?' fill makes any byte the formatter leaves unwritten show up as a mismatch instead of
    // passing unnoticed.
    std::string portable(lineCount * kWordLineSize, '?');
    FormatWordLinesAtLevel(VectorLevel::kPortable, image.data(), flashSize, firstLine, lineCount, &portable[0]);
    for (VectorLevel level : kVectorLevels) {
        // The portable text is already the reference, and levels the running processor lacks
        // cannot be called, so both are skipped.
        if (level == VectorLevel::kPortable || !ProcessorRuns(level)) continue;
        std::string text(lineCount * kWordLineSize, '?');
        FormatWordLinesAtLevel(level, image.data(), flashSize, firstLine, lineCount, &text[0]);
        EXPECT_EQ(text, portable) << "vector level " << int(level) << ", lines from " << firstLine;
    }
    return portable;
}

std::string WordImageText(const std::vector<uint8_t>& image) {
    // WordLineCount rounds up to whole words: 3 bytes give 2 lines, 0 bytes give none.
    return FormatAtEveryLevel(image, 0, size_t(WordLineCount(uint32_t(image.size()))));
}

// What "%02X%02X\r\n" gives for the lines, the erased value after an odd image's last byte.
std::string PrintfLines(const std::vector<uint8_t>& image, uint64_t firstLine, size_t lineCount) {
    std::string text;
    // Eight bytes hold one line: four hex digits, CR, LF and the terminating NUL.
    char line[8];
    for (uint64_t k = firstLine; k < firstLine + lineCount; ++k) {
        std::snprintf(line, sizeof line, "%02X%02X\r\n", unsigned(image[2 * k]),
                      2 * k + 1 < image.size() ? unsigned(image[2 * k + 1]) : 0xFFu);
        text += line;
    }
    return text;
}

TEST(WordImageTest, LinesShowEvenThenOddByte) {
    EXPECT_EQ(WordImageText({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}),
              "0102\r\n0304\r\nFFFF\r\nFFFF\r\n");
    EXPECT_EQ(WordImageText({0x0C, 0x94}), "0C94\r\n");
}

TEST(WordImageTest, ZeroSizeGivesNoLines) {
    EXPECT_EQ(WordLineCount(0), 0u);
    EXPECT_EQ(WordImageText({}), "");
}

TEST(WordImageTest, OddSizeEndsWithErasedByte) {
    EXPECT_EQ(WordLineCount(3), 2u);
    EXPECT_EQ(WordImageText({0xAA, 0xBB, 0xCC}), "AABB\r\nCCFF\r\n");
    EXPECT_EQ(WordImageText({0x00}), "00FF\r\n");
}

TEST(WordImageTest, EveryByteValueInBothPositionsMatchesPrintf) {
    std::vector<uint8_t> image;
    // Pairing b with 255 - b puts each of the 256 values in both the even and the odd position,
    // giving 512 bytes and 256 lines.
    for (int b = 0; b < 256; ++b) image.insert(image.end(), {uint8_t(b), uint8_t(255 - b)});
    EXPECT_EQ(WordImageText(image), PrintfLines(image, 0, image.size() / 2));
}

// Images of every size around the eight lines the vectors format at once, from every line and for every number of
// lines, against printf.
TEST(WordImageTest, AnyStretchOfAnyImageMatchesPrintf) {
    for (uint32_t flashSize = 0; flashSize <= 70; ++flashSize) {
        std::vector<uint8_t> image(flashSize);
        // The byte pattern varies with both position and size, so a line taken from the wrong
        // offset or image would differ.
        for (uint32_t i = 0; i < flashSize; ++i) image[i] = uint8_t(i * 151 + flashSize);
        const uint64_t lines = WordLineCount(flashSize);
        // first runs up to lines inclusive and count starts at 0, so empty stretches, including
        // one at the very end, are checked too.
        for (uint64_t first = 0; first <= lines; ++first) {
            for (size_t count = 0; first + count <= lines; ++count) {
                ASSERT_EQ(FormatAtEveryLevel(image, first, count), PrintfLines(image, first, count))
                    << "size " << flashSize << ", lines " << first << " to " << first + count;
            }
        }
    }
}

TEST(WordImageTest, LinesFromTheMiddleOfTheImage) {
    const std::vector<uint8_t> image = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
    EXPECT_EQ(FormatAtEveryLevel(image, 2, 2), "1415\r\n16FF\r\n");
}

struct PathCase {
    const char* input;
    const char* output;
};

// With this, gtest prints a failing case as its quoted input path instead of the struct's raw
// bytes.
void PrintTo(const PathCase& c, std::ostream* os) {
    *os << '"' << c.input << '"';
}

// For single-byte code pages, no byte starts a two-byte character.
bool NoLeadBytes(unsigned char) {
    return false;
}

// The lead bytes of code page 932 (Japanese), whose trail bytes include '\\' (0x5C).
bool Cp932LeadByte(unsigned char byte) {
    // Lead bytes are 0x81–0x9F and 0xE0–0xFC. The byte after one belongs to the same character
    // even when it is 0x5C.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

class WordImagePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(WordImagePathTest, ReplacesTheExtension) {
    EXPECT_EQ(WordImagePath(GetParam().input, NoLeadBytes), GetParam().output);
}

// Only a dot in the last component counts: "C:\\fw.old\\main" gains ".ver". '\\', '/' and a drive
// colon all end a directory, an uppercase ".HEX" is replaced too, and a path ending in a separator
// gets a bare ".ver".
INSTANTIATE_TEST_SUITE_P(Paths, WordImagePathTest,
                         testing::Values(PathCase{"C:\\fw\\main.hex", "C:\\fw\\main.ver"},
                                         PathCase{"main.hex", "main.ver"},
                                         PathCase{"C:\\fw\\main", "C:\\fw\\main.ver"},
                                         PathCase{"C:\\fw.old\\main", "C:\\fw.old\\main.ver"},
                                         PathCase{"C:\\fw\\boot.a.hex", "C:\\fw\\boot.a.ver"},
                                         PathCase{".hex", ".ver"},
                                         PathCase{"C:\\fw\\", "C:\\fw\\.ver"},
                                         PathCase{"C:main.hex", "C:main.ver"},
                                         PathCase{"MAIN.HEX", "MAIN.ver"},
                                         PathCase{"fw.ver", "fw.ver"},
                                         PathCase{"/home/me/fw.d/image", "/home/me/fw.d/image.ver"},
                                         PathCase{"../fw/main.hex", "../fw/main.ver"},
                                         PathCase{"dir/", "dir/.ver"},
                                         PathCase{"", ".ver"},
                                         PathCase{"C:", "C:.ver"},
                                         PathCase{"прошивка.hex", "прошивка.ver"}));

class DoubleBytePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(DoubleBytePathTest, PassesOverTrailBytes) {
    // A 0x5C after a lead byte is not a separator, so the dot before it still begins the
    // extension: "a.b\x95\x5C" "c" becomes "a.ver".
    EXPECT_EQ(WordImagePath(GetParam().input, Cp932LeadByte), GetParam().output);
}

// In code page 932 表 is 95 5C, ソ 83 5C, フ 83 74 and ト 83 67.
INSTANTIATE_TEST_SUITE_P(
    Cp932, DoubleBytePathTest,
    testing::Values(PathCase{"data.\x95\x5C", "data.ver"},
                    PathCase{"a.b\x95\x5C" "c", "a.ver"},
                    PathCase{"\x95\x5C.hex", "\x95\x5C.ver"},
                    PathCase{"\x83\x5C\x83\x74\x83\x67.hex", "\x83\x5C\x83\x74\x83\x67.ver"},
                    PathCase{"C:\\fw\x95\x5C\\main.hex", "C:\\fw\x95\x5C\\main.ver"},
                    PathCase{"fw.d\x95\x5C\\main", "fw.d\x95\x5C\\main.ver"},
                    PathCase{"\x95\x5C", "\x95\x5C.ver"},
                    PathCase{"fw.hex\x95", "fw.ver"},
                    PathCase{"C:\\fw\\main.hex", "C:\\fw\\main.ver"}));

}  // namespace
