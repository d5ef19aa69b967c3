// libFuzzer target for the HEX loader. Any text, in an image of any size up to 128 KiB, must load without reading or
// writing outside its buffers, and:
//   - the status has at most one bit set;
//   - status, image and where and why the load stopped equal those of a plain reference loader below, which reads
//     one character at a time;
//   - no byte beyond the highest address the reference stored is touched;
//   - LoadHex, handed the text in pieces, gives the same status, image and stop.
//
// Input: two bytes for the FLASH size, one for the size of the pieces, then the HEX text. The FLASH size is the
// first byte plus 512 times the second: every small size, and sizes past 64 KiB, where records lie above a base.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hex_loader.h"
#include "hex_loader_levels.h"

namespace {

// The reference loader: the records read field by field, in the order of the format, one character at a time.
struct Reference {
    const uint8_t* text;
    size_t size;
    size_t next = 0;
    std::vector<uint8_t>& image;
    uint8_t status = 0;
    long long highestStored = -1;
    HexStop stop = {};
    uint64_t line = 1;

    bool ReadChar(int* c) {
        if (next == size) return false;
        *c = text[next++];
        return true;
    }

    static int DigitValue(int c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    // Stops where a hex digit must be: at character c, or, with none, at the end of the text.
    bool StopAtDigit(bool read, int c) {
        status = HEX_CORRUPT;
        stop.line = line;
        if (!read) {
            stop.fault = HexFault::kCutShort;
            return false;
        }
        stop.fault = c == '\r' || c == '\n' ? HexFault::kLineEndsEarly : HexFault::kNotHexDigit;
        stop.character = uint8_t(c);
        return false;
    }

    bool ReadByte(uint8_t* byte) {
        int high = -1, low = -1;
        if (!ReadChar(&high)) return StopAtDigit(false, 0);
        if (DigitValue(high) < 0) return StopAtDigit(true, high);
        if (!ReadChar(&low)) return StopAtDigit(false, 0);
        if (DigitValue(low) < 0) return StopAtDigit(true, low);
        *byte = uint8_t(DigitValue(high) * 16 + DigitValue(low));
        return true;
    }

    bool ReadWord(uint8_t* high, uint8_t* low) {
        return ReadByte(high) && ReadByte(low);
    }

    void Load() {
        uint32_t base = 0;
        for (;;) {
            int c;
            if (!ReadChar(&c)) {
                stop.fault = size == 0 ? HexFault::kEmptyText : HexFault::kNoEndRecord;
                return;
            }
            if (c != ':') {
                stop.fault = HexFault::kNoColon;
                stop.character = uint8_t(c);
                stop.line = line;
                return;
            }
            uint8_t count, offsetHigh, offsetLow, type;
            if (!ReadByte(&count) || !ReadWord(&offsetHigh, &offsetLow) || !ReadByte(&type)) return;
            unsigned sum = count + offsetHigh + offsetLow + type;
            if (type == 0x00) {
                uint32_t address = base + (uint32_t(offsetHigh) << 8 | offsetLow);
                for (unsigned i = 0; i < count; ++i, ++address) {
                    uint8_t byte;
                    if (!ReadByte(&byte)) return;
                    if (address >= image.size()) {
                        status = HEX_TOO_BIG;
                        stop.fault = HexFault::kPastFlashSize;
                        stop.address = address;
                        stop.line = line;
                        return;
                    }
                    image[address] = byte;
                    if (address > highestStored) highestStored = address;
                    sum += byte;
                }
            } else if (type == 0x01) {
                status = HEX_END;
                stop.line = line;
                return;
            } else if (type == 0x02 || type == 0x04) {
                uint8_t high, low;
                if (!ReadWord(&high, &low)) return;
                uint32_t value = uint32_t(high) << 8 | low;
                base = type == 0x02 ? value * 16 : value * 65536;
                sum += high + low;
            } else if (type == 0x03 || type == 0x05) {
                for (unsigned i = 0; i < count; ++i) {
                    uint8_t byte;
                    if (!ReadByte(&byte)) return;
                    sum += byte;
                }
            } else {
                status = HEX_CORRUPT;
                stop.fault = HexFault::kUnknownType;
                stop.type = type;
                stop.line = line;
                return;
            }
            uint8_t checksum;
            if (!ReadByte(&checksum)) return;
            if ((sum + checksum) % 256 != 0) {
                status = HEX_BAD_SUM;
                stop.fault = HexFault::kBadChecksum;
                stop.checksumFound = checksum;
                stop.checksumNeeded = uint8_t(256 - sum % 256);
                stop.line = line;
                return;
            }
            do {
                if (!ReadChar(&c)) {
                    stop.fault = HexFault::kNoEndRecord;
                    return;
                }
            } while (c != '\n');
            ++line;
        }
    }
};

bool SameStop(const HexStop& a, const HexStop& b) {
    return a.fault == b.fault && a.line == b.line && a.character == b.character && a.type == b.type &&
           a.checksumFound == b.checksumFound && a.checksumNeeded == b.checksumNeeded && a.address == b.address;
}

void Fail(const char* what) {
    std::fprintf(stderr, "loader_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint32_t flashSize = data[0] + uint32_t(data[1]) * 512;
    const size_t piece = 1 + data[2] * 3u;
    const char* text = reinterpret_cast<const char*>(data + 3);
    const size_t length = size - 3;

    // Kept from run to run: fresh images each run would cost more than the load.
    static std::vector<uint8_t> expected, whole, inPieces;
    static const std::vector<uint8_t> erased(255 + 255 * 512, 0xFF);
    expected.assign(flashSize, 0xFF);
    Reference reference{data + 3, length, 0, expected};
    reference.Load();

    // Every vector level this processor runs loads as the reference loader does.
    uint8_t status = 0;
    HexStop stop;
    for (VectorLevel level : kVectorLevels) {
        if (!ProcessorRuns(level)) continue;
        whole.assign(flashSize, 0xFF);
        status = LoadHexTextAtLevel(level, text, length, whole.data(), flashSize, &stop);
        if ((status & (status - 1)) != 0 || status > HEX_BAD_SUM) Fail("more than one status bit, or an unknown one");
        if (status != reference.status) Fail("status differs from the reference loader's");
        const size_t untouched = size_t(reference.highestStored + 1);
        if (untouched < flashSize && std::memcmp(whole.data() + untouched, erased.data(), flashSize - untouched) != 0) {
            Fail("a byte beyond the last data byte changed");
        }
        if (whole != expected) Fail("image differs from the reference loader's");
        if (!SameStop(stop, reference.stop)) Fail("where or why the load stopped differs from the reference's");
    }

    inPieces.assign(flashSize, 0xFF);
    size_t next = 0;
    HexStop piecesStop;
    const uint8_t piecesStatus = LoadHex([&](char* buffer, size_t capacity, size_t* got) {
        *got = std::min({piece, capacity, length - next});
        std::memcpy(buffer, text + next, *got);
        next += *got;
        return true;
    }, inPieces.data(), flashSize, &piecesStop);
    if (piecesStatus != status || inPieces != whole || !SameStop(piecesStop, stop)) {
        Fail("loading in pieces differs from loading the whole text");
    }
    return 0;
}
