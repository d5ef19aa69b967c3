#include "progress.h"

#include "console.h"
#include "messages.h"

namespace {

constexpr uint64_t kFirstAfter = 1000;  // milliseconds after the work began
constexpr uint64_t kRedrawAfter = 100;  // milliseconds after the line drawn last

}  // namespace

ProgressLine StartProgressLine(bool onTerminal, uint64_t now) {
    return ProgressLine{onTerminal, now, false, 0, 0};
}

std::string DueProgressText(const ProgressLine& line, uint64_t now, uint64_t written, uint64_t total) {
    if (!line.onTerminal) return "";
    const bool due = line.drawn ? now - line.drawnAt >= kRedrawAfter : now - line.startedAt >= kFirstAfter;
    return due ? ProgressMessage(written, total) : "";
}

void NoteProgressDrawn(ProgressLine* line, uint64_t now, const std::string& text) {
    line->drawn = true;
    line->drawnAt = now;
    line->width = text.size();
}

ProgressLine StartProgress() {
    return StartProgressLine(StandardErrorIsTerminal(), MonotonicMilliseconds());
}

void ShowProgress(ProgressLine* line, uint64_t written, uint64_t total) {
    const uint64_t now = MonotonicMilliseconds();
    const std::string text = DueProgressText(*line, now, written, total);
    // The line only grows as the count does, so that each one covers the last. A line that cannot be drawn is no
    // failure of the run.
    if (!text.empty() && DrawStatusLine(text)) NoteProgressDrawn(line, now, text);
}

void EndProgress(ProgressLine* line) {
    if (!line->drawn) return;
    ClearStatusLine(line->width);
    line->drawn = false;
}
