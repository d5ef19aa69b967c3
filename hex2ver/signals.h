// The signals of a run, set once at its start. Each platform implements this in a file of its own. The signals
// held back while the output changes, and the clean-up of a named temporary file, are the output's own: on Linux
// new_file_linux.h.
#pragma once

// Has a write that a gone reader or a file size limit refuses fail with an error, which the run reports like any
// other failed write, rather than end the run without a word.
void IgnoreWriteSignals();
