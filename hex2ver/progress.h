// The progress line of a run that lasts, on standard error where that is a terminal (a console on Windows): from a
// second after the run's own work began, at most ten times a second, so that a slow terminal line is not flooded,
// each line over the last; cleared at the end, before any message. Scripts and pipes see nothing of it. The timing
// is a plain function of the times it is given, so that the tests can give their own; the platform tells the time
// and draws and clears the line (console.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ProgressLine {
    bool onTerminal;     // standard error is a terminal: anything is drawn at all
    uint64_t startedAt;  // when the run's own work began, in milliseconds of a monotonic clock
    bool drawn;          // a line stands on the terminal
    uint64_t drawnAt;
    size_t width;        // the bytes of the line drawn last
};

// The line of a run whose own work begins at now (the time the operator takes over the dialog and the question is
// not the run's).
ProgressLine StartProgressLine(bool onTerminal, uint64_t now);

// The text to draw at now, with written of the total bytes of the image written out; empty where nothing is to be
// drawn yet.
std::string DueProgressText(const ProgressLine& line, uint64_t now, uint64_t written, uint64_t total);

// Notes that text was drawn at now.
void NoteProgressDrawn(ProgressLine* line, uint64_t now, const std::string& text);

// The same, on the platform's clock and terminal.
ProgressLine StartProgress();
void ShowProgress(ProgressLine* line, uint64_t written, uint64_t total);
void EndProgress(ProgressLine* line);
