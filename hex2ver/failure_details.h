// The lines on standard error that say more than a run's message: where and why the run failed, in the form
// "hex2ver: WHERE: WHY", and how a FLASH size that is not plain digits was read. In Russian or in English, as the
// operator reads; each ends with a line feed.
#pragma once

#include <cstdint>
#include <string>

#include "hex_loader.h"

// Where a load stopped short of the end-of-file record, and why: "INPUT:LINE" for a faulty record or line,
// "INPUT" alone where the text ended without an end-of-file record.
std::string LoadStopDetail(const std::string& inputPath, const HexStop& stop, uint32_t flashSize, bool russian);

// A file call on path that failed, and the system's reason, systemError.
std::string FileErrorDetail(const std::string& path, int systemError, bool russian);

// The FLASH image that could not be allocated; no path has anything to do with it.
std::string NoMemoryDetail(uint32_t flashSize, bool russian);

// How the FLASH size text was read, where it is anything but decimal digits with blanks around them that fit in 32
// bits; empty for such plain digits.
std::string SizeReadDetail(const std::string& text, uint32_t size, bool russian);
