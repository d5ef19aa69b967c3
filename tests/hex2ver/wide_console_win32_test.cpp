#include <gtest/gtest.h>

#include <string>

#include "messages.h"
#include "wide_console_win32.h"

namespace {

// The texts are Windows-1251 whatever the system's code pages: their UTF-16 is what every console and box shows.
TEST(WideTextTest, TextsBecomeTheirCyrillicLetters) {
    EXPECT_EQ(WideText(kErrorCaption, kTextsCodePage), L"\u041E\u0448\u0438\u0431\u043A\u0430!");
    EXPECT_EQ(WideText(kBadChecksum, kTextsCodePage), L"\u041E\u0448\u0438\u0431\u043A\u0430 \u043A\u043E\u043D\u0442\u0440\u043E"
                                      L"\u043B\u044C\u043D\u043E\u0439 \u0441\u0443\u043C\u043C\u044B.");
    EXPECT_EQ(WideText(NotFoundMessage("fw.hex") + "\r\n", kTextsCodePage),
              L"\u041D\u0435 \u043D\u0430\u0439\u0434\u0435\u043D \u0444\u0430\u0439\u043B \"fw.hex\"!\r\n");
    EXPECT_EQ(WideText("", kTextsCodePage), L"");
}

TEST(WideTextTest, EveryLetterOfCodePage1251) {
    std::string letters;
    std::wstring expected;
    for (int c = 0xC0; c <= 0xFF; ++c) {
        letters += char(c);
        expected += wchar_t(0x0410 + (c - 0xC0));  // А to я
    }
    letters += "\xA8\xB8";
    expected += L"\u0401\u0451";  // Ё, ё
    EXPECT_EQ(WideText(letters, kTextsCodePage), expected);
}

}  // namespace
