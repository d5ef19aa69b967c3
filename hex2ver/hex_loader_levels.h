// The loader at a vector level of the caller's choosing, for the tests, fuzz targets and benchmarks, which check
// each level against the same reference; the programs have no use for it. Defined in hex_loader.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hex_loader.h"
#include "vector_level.h"

// LoadHexText with the code of level.
uint8_t LoadHexTextAtLevel(VectorLevel level, const char* text, size_t size, uint8_t* image, uint32_t flashSize,
                           HexStop* stop = nullptr);
