// The memory of the FLASH image. Each platform implements this in a file of its own.
#pragma once

#include <cstdint>

// Asks the system to back the image's memory with huge pages where it can: the whole image is written once (it is
// erased first), and a 2 MiB page takes one fault where 4 KiB pages take 512. Only a hint: nothing changes where it
// is refused, or where the system has no such pages to offer (on Windows they need a privilege).
void AdviseImageMemory(uint8_t* image, uint32_t size);
