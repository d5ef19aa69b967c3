#include "signals.h"

void IgnoreWriteSignals() {
    // Windows has no such signals: a refused write fails with an error already.
}
