// The vectors the loader and the formatter use: the portable ones, which the compiler maps to the machine's SIMD
// registers (SSE2 on x86-64, NEON on 64-bit ARM), or, on an x86 processor that has them, SSSE3's byte shuffles.
// LoadHex, LoadHexText and FormatWordLines run the widest the processor runs, chosen once; hex_loader_levels.h and
// word_image_levels.h run the code of the level they are given, so that the tests, fuzz targets and benchmarks can
// check each level against the same reference.
#pragma once

enum class VectorLevel { kPortable, kSsse3 };

// Every level, for those that try them all.
constexpr VectorLevel kVectorLevels[] = {VectorLevel::kPortable, VectorLevel::kSsse3};

// Whether this processor runs the code of level: the portable one always.
bool ProcessorRuns(VectorLevel level);

// The widest level this processor runs, found at the first call.
VectorLevel BestVectorLevel();
