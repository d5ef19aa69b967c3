/*
 * Checks ProgressMessage, which turns the bytes written so far and the total into one progress
 * line with a percentage, against exact lines and against the rule that the line never gets
 * shorter as writing goes on.
 */
#include <gtest/gtest.h>

#include <string>

#include "messages.h"

namespace {

struct ProgressCase {
    const char* name;
    uint64_t written;
    uint64_t total;
    const char* line;
};

class ProgressMessageTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressMessageTest, TellsThePartInTheUnitOfTheSize) {
    EXPECT_EQ(ProgressMessage(GetParam().written, GetParam().total), GetParam().line);
}

// The total picks the unit: bytes below 1024, then KiB, MiB and GiB with one decimal after a
// comma; tenths and percent are both rounded down, so 0.75 KiB shows 0,7 and 49.99% shows 49, and
// an empty total counts as 100%.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ProgressMessageTest,
    testing::Values(ProgressCase{"Bytes", 6, 1000, "Записано 6 из 1000 байт (0%)"},
                    ProgressCase{"LastByteBelowAKibibyte", 1023, 1023, "Записано 1023 из 1023 байт (100%)"},
                    ProgressCase{"Kibibytes", 768, 1024, "Записано 0,7 из 1,0 КиБ (75%)"},
                    ProgressCase{"Mebibytes", 4 << 20, 16 << 20, "Записано 4,0 из 16,0 МиБ (25%)"},
                    ProgressCase{"TenthsRoundedDown", (1 << 20) - 1, 2 << 20, "Записано 0,9 из 2,0 МиБ (49%)"},
                    ProgressCase{"Gibibytes", 4294967295u, 4294967295u, "Записано 3,9 из 3,9 ГиБ (100%)"},
                    ProgressCase{"EmptyImage", 0, 0, "Записано 0 из 0 байт (100%)"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// Each line is drawn over the last one, which it must cover.
TEST(ProgressLineTest, NeverShortensAsTheImageIsWritten) {
    for (uint64_t total : {999u, 1000u, 10239u, 10240u, 104857599u, 104857600u, 4294967295u}) {
        size_t last = 0;
        for (uint64_t step = 0; step <= 1000; ++step) {
            // Sizes are compared in bytes of the string; totals sit on either side of a change of
            // unit or digit count, as 10239 and 10240 do.
            const size_t length = ProgressMessage(total * step / 1000, total).size();
            ASSERT_GE(length, last) << total << " at " << step;
            last = length;
        }
    }
}

}  // namespace
