#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "messages.h"
#include "progress.h"

namespace {

// Feeds the line one update every step milliseconds from the start to end, with the image written at an even pace,
// drawing what is due; gives the times it drew at.
std::vector<uint64_t> DrawTimes(ProgressLine* line, uint64_t start, uint64_t end, uint64_t step) {
    std::vector<uint64_t> drawn;
    for (uint64_t now = start; now <= end; now += step) {
        const std::string text = DueProgressText(*line, now, now - start, end - start);
        if (text.empty()) continue;
        EXPECT_EQ(text, ProgressMessage(now - start, end - start));
        NoteProgressDrawn(line, now, text);
        drawn.push_back(now);
    }
    return drawn;
}

TEST(ProgressTest, NothingWhereStandardErrorIsNoTerminal) {
    ProgressLine line = StartProgressLine(false, 5000);
    EXPECT_TRUE(DrawTimes(&line, 5000, 9000, 1).empty());
    EXPECT_FALSE(line.drawn);
}

TEST(ProgressTest, TheFirstLineASecondAfterTheWorkBegan) {
    ProgressLine line = StartProgressLine(true, 5000);
    EXPECT_EQ(DueProgressText(line, 5999, 1, 2), "");
    EXPECT_EQ(DueProgressText(line, 6000, 1, 2), ProgressMessage(1, 2));
    // A run that ends within the second draws nothing.
    EXPECT_TRUE(DrawTimes(&line, 5000, 5999, 1).empty());
}

TEST(ProgressTest, AtMostTenLinesASecond) {
    for (uint64_t step : {1, 7, 10, 99, 100, 150}) {
        ProgressLine line = StartProgressLine(true, 20000);
        const std::vector<uint64_t> drawn = DrawTimes(&line, 20000, 24000, step);
        ASSERT_FALSE(drawn.empty()) << step;
        EXPECT_GE(drawn.front(), 21000u) << step;
        for (size_t i = 1; i < drawn.size(); ++i) EXPECT_GE(drawn[i] - drawn[i - 1], 100u) << step;
        // Three seconds after the first line: thirty more, when the updates come often enough.
        if (step <= 100 && 100 % step == 0) {
            EXPECT_EQ(drawn.size(), 31u) << step;
        }
        EXPECT_LE(drawn.size(), 31u) << step;
    }
}

TEST(ProgressTest, TheWidthOfTheLineDrawnLast) {
    ProgressLine line = StartProgressLine(true, 0);
    const std::string text = DueProgressText(line, 1000, 512, 1024);
    NoteProgressDrawn(&line, 1000, text);
    EXPECT_TRUE(line.drawn);
    EXPECT_EQ(line.drawnAt, 1000u);
    EXPECT_EQ(line.width, text.size());
}

}  // namespace
