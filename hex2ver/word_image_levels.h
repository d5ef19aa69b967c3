// The formatter of the word image at a vector level of the caller's choosing, for the tests and benchmarks, which
// check each level against the same reference; the programs have no use for it. Defined in word_image.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vector_level.h"

// FormatWordLines with the code of level.
void FormatWordLinesAtLevel(VectorLevel level, const uint8_t* image, uint32_t flashSize, uint64_t firstLine,
                            size_t lineCount, char* out);
