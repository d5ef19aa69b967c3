/*
 * Checks that ParseFlashSize reads a number the way scanf's "%u" does, and that ReadSizeAnswer
 * takes one answer from a stream. A parameterised table feeds texts to ParseFlashSize. It expects
 * a size only where digits are found, and an untouched size otherwise. Answer writes typed input
 * to a temporary file and hands it to ReadSizeAnswer. The last test runs fscanf and the
 * Answer-then-ParseFlashSize pair on the same input and requires the same outcome.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "flash_size.h"

namespace {

struct SizeCase {
    const char* text;
    bool hasDigits;
    uint32_t size;
};

// Prints each case as its quoted text, so a failing case shows which input it was, with its
// whitespace escaped.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.text));
}

class ParseFlashSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(ParseFlashSizeTest, ReadsLikePercentU) {
    // 12345 is a marker: a text without digits must leave the size as it was.
    uint32_t size = 12345;
    EXPECT_EQ(ParseFlashSize(GetParam().text, &size), GetParam().hasDigits);
    EXPECT_EQ(size, GetParam().hasDigits ? GetParam().size : 12345u);
}

// The cases show "%u"'s wrapping modulo 2^32: "-1" gives 4294967295, and "4294967297" gives 1.
// Reading stops at the first non-digit, so "0x2000" gives 0 and "12 34" gives 12. A sign counts
// only with a digit right after it.
INSTANTIATE_TEST_SUITE_P(Texts, ParseFlashSizeTest,
                         testing::Values(SizeCase{"8192", true, 8192},
                                         SizeCase{"0", true, 0},
                                         SizeCase{"007", true, 7},
                                         SizeCase{" \t\r\n\v\f 42", true, 42},
                                         SizeCase{"+5", true, 5},
                                         SizeCase{"-1", true, 4294967295u},
                                         SizeCase{"-8192", true, 4294959104u},
                                         SizeCase{"4294967295", true, 4294967295u},
                                         SizeCase{"4294967296", true, 0},
                                         SizeCase{"4294967297", true, 1},
                                         SizeCase{"99999999999999999999", true, 1661992959u},
                                         SizeCase{"0x2000", true, 0},
                                         SizeCase{"8192abc", true, 8192},
                                         SizeCase{"12 34", true, 12},
                                         SizeCase{"", false, 0},
                                         SizeCase{"   ", false, 0},
                                         SizeCase{"abc", false, 0},
                                         SizeCase{"-", false, 0},
                                         SizeCase{"+", false, 0},
                                         SizeCase{"- 5", false, 0},
                                         SizeCase{"+-5", false, 0},
                                         SizeCase{"x8192", false, 0}));

std::string Answer(const std::string& typed) {
    // The stream is rewound so that ReadSizeAnswer reads what was written from its start.
    std::FILE* in = std::tmpfile();
    std::fwrite(typed.data(), 1, typed.size(), in);
    std::rewind(in);
    std::string answer = ReadSizeAnswer(in);
    std::fclose(in);
    return answer;
}

TEST(ReadSizeAnswerTest, PassesOverEmptyLinesAndTakesTheRestOfTheLine) {
    // Whitespace, line ends included, is passed over before the answer, whose line then runs to
    // the next line feed.
    EXPECT_EQ(Answer("\n\n   \r\n\t16384\nnext line"), "16384");
    EXPECT_EQ(Answer("-12x"), "-12x");
    // Only the line feed ends the answer: the carriage return before it stays, as does the text
    // after the first number.
    EXPECT_EQ(Answer("+7 8 \r\n9"), "+7 8 \r");
    EXPECT_EQ(Answer("size\n"), "size");
    EXPECT_EQ(Answer("- 5"), "- 5");
    EXPECT_EQ(Answer(""), "");
    EXPECT_EQ(Answer("\n\n"), "");
}

// What "%u" reads from the answer's stream is what ParseFlashSize reads from the answer.
TEST(ReadSizeAnswerTest, AnswerParsesAsPercentUReadsTheStream) {
    for (const char* typed : {"64K\n", "  0x2000\n", "\n-1\n", "+64 ", "65,536\n", "abc\n", "", "4294967295\n"}) {
        uint32_t expected = 12345;
        std::FILE* in = std::tmpfile();
        std::fputs(typed, in);
        std::rewind(in);
        // expected keeps 12345 where fscanf reads nothing, just as ParseFlashSize leaves size
        // untouched.
        const bool scanned = std::fscanf(in, "%u", &expected) == 1;
        std::fclose(in);
        uint32_t size = 12345;
        EXPECT_EQ(ParseFlashSize(Answer(typed).c_str(), &size), scanned) << typed;
        EXPECT_EQ(size, expected) << typed;
    }
}

}  // namespace
