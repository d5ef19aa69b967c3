#include <gtest/gtest.h>

#include <string>

#include "wide_console_win32.h"

namespace {

// launch's own texts are UTF-8, the echo and the system's reasons in the ANSI code page: each becomes the UTF-16 a
// console shows whatever its own code page.
TEST(WideTextTest, EachCodePageBecomesItsCharacters) {
    EXPECT_EQ(WideText("\xD0\x98\xD1\x81\xD0\xBF", CP_UTF8), L"\u0418\u0441\u043F");  // Исп
    EXPECT_EQ(WideText("\xCD\xE5\xF2", 1251), L"\u041D\u0435\u0442");                 // Нет
    EXPECT_EQ(WideText("caf\xE9", 1252), L"caf\u00E9");
    EXPECT_EQ(WideText("\x95\x5C", 932), L"\u8868");  // 表, whose second byte is a backslash
    EXPECT_EQ(WideText("", CP_UTF8), L"");
}

}  // namespace
