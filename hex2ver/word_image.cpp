#include "word_image.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HEX2VER_X86_VECTORS 1
#endif

#include "files.h"
#include "word_image_levels.h"

namespace {

// About 768 KiB of text a write.
constexpr size_t kLinesPerBlock = 128 * 1024;

// The two upper-case hex digits of every byte value.
struct DigitPairs {
    char pair[256][2];
};

constexpr DigitPairs MakeDigitPairs() {
    DigitPairs pairs{};
    const char digits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
        pairs.pair[b][0] = digits[b >> 4];
        pairs.pair[b][1] = digits[b & 15];
    }
    return pairs;
}

constexpr DigitPairs kPairs = MakeDigitPairs();

// Stores a line built in a register with one eight-byte write: the two bytes after the line are overwritten too.
inline void StoreLineWithSlack(char* out, uint8_t even, uint8_t odd) {
    uint16_t high, low, lineEnd;
    std::memcpy(&high, kPairs.pair[even], 2);
    std::memcpy(&low, kPairs.pair[odd], 2);
    std::memcpy(&lineEnd, "\r\n", 2);
    uint64_t line = uint64_t(high) | uint64_t(low) << 16 | uint64_t(lineEnd) << 32;
    std::memcpy(out, &line, 8);
}

// Formats lines [firstLine, firstLine + lineCount) into out, each line's slack overwritten by the next; the last
// goes through a buffer of its own, as out ends with it. Only the image's last line can lack its odd byte, which
// then shows the erased value.
void FormatWordLinesPortable(const uint8_t* image, uint32_t flashSize, uint64_t firstLine, size_t lineCount,
                             char* out) {
    if (lineCount == 0) return;
    const uint64_t last = firstLine + lineCount - 1;
    for (uint64_t line = firstLine; line < last; ++line, out += kWordLineSize) {
        StoreLineWithSlack(out, image[2 * line], image[2 * line + 1]);
    }
    char lastLine[8];
    StoreLineWithSlack(lastLine, image[2 * last], 2 * last + 1 < flashSize ? image[2 * last + 1] : 0xFF);
    std::memcpy(out, lastLine, kWordLineSize);
}

#ifdef HEX2VER_X86_VECTORS
// Formats the first lines of [firstLine, firstLine + lineCount) into out eight at a time, from sixteen image bytes
// with SSSE3's byte shuffles, as long as the eight lie wholly inside the image; returns how many it formatted.
__attribute__((target("ssse3"))) size_t FormatEightLinesAtATimeSsse3(const uint8_t* image, uint32_t flashSize,
                                                                    uint64_t firstLine, size_t lineCount,
                                                                    char* out) {
    const uint64_t linesInside = flashSize / 2 > firstLine ? flashSize / 2 - firstLine : 0;
    const size_t groups = size_t(std::min<uint64_t>(lineCount, linesInside) / 8);
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E',
                                         'F');
    const __m128i lowFour = _mm_set1_epi8(0x0F);
    // The 48 characters of eight lines, in three stores: where each takes the four digits of its lines from the
    // digits of lines 0 to 3 (first) and 4 to 7 (second), -1 leaving a zero, and the line ends put in the zeros.
    const __m128i store0 = _mm_setr_epi8(0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11);
    const __m128i store1First = _mm_setr_epi8(-1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i store1Second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, -1, -1, 4, 5);
    const __m128i store2 = _mm_setr_epi8(6, 7, -1, -1, 8, 9, 10, 11, -1, -1, 12, 13, 14, 15, -1, -1);
    const __m128i lineEnds0 = _mm_setr_epi8(0, 0, 0, 0, '\r', '\n', 0, 0, 0, 0, '\r', '\n', 0, 0, 0, 0);
    const __m128i lineEnds1 = _mm_setr_epi8('\r', '\n', 0, 0, 0, 0, '\r', '\n', 0, 0, 0, 0, '\r', '\n', 0, 0);
    const __m128i lineEnds2 = _mm_setr_epi8(0, 0, '\r', '\n', 0, 0, 0, 0, '\r', '\n', 0, 0, 0, 0, '\r', '\n');
    const uint8_t* bytes = image + 2 * firstLine;
    for (size_t group = 0; group < groups; ++group, bytes += 16, out += 8 * kWordLineSize) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(sixteen, 4), lowFour));
        const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(sixteen, lowFour));
        const __m128i first = _mm_unpacklo_epi8(high, low);
        const __m128i second = _mm_unpackhi_epi8(high, low);
        __m128i* lines = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(lines, _mm_or_si128(_mm_shuffle_epi8(first, store0), lineEnds0));
        _mm_storeu_si128(lines + 1, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, store1First),
                                                              _mm_shuffle_epi8(second, store1Second)),
                                                 lineEnds1));
        _mm_storeu_si128(lines + 2, _mm_or_si128(_mm_shuffle_epi8(second, store2), lineEnds2));
    }
    return groups * 8;
}
#endif

}  // namespace

std::string WordImagePath(const std::string& inputPath, LeadByteTest isLeadByte) {
    const size_t size = inputPath.size();
    size_t nameStart = 0;
    size_t dot = std::string::npos;
    for (size_t i = 0; i < size; ++i) {
        const char c = inputPath[i];
        if (isLeadByte(static_cast<unsigned char>(c)) && i + 1 < size) {
            ++i;
        } else if (c == ':' && i == 1) {
            nameStart = 2;
        } else if (c == '\\' || c == '/') {
            nameStart = i + 1;
        } else if (c == '.') {
            dot = i;
        }
    }
    const size_t nameEnd = dot != std::string::npos && dot >= nameStart ? dot : size;
    return inputPath.substr(0, nameEnd) + ".ver";
}

uint64_t WordLineCount(uint32_t flashSize) {
    return (uint64_t(flashSize) + 1) / 2;
}

void FormatWordLinesAtLevel(VectorLevel level, const uint8_t* image, uint32_t flashSize, uint64_t firstLine,
                            size_t lineCount, char* out) {
    size_t done = 0;
#ifdef HEX2VER_X86_VECTORS
    if (level == VectorLevel::kSsse3) done = FormatEightLinesAtATimeSsse3(image, flashSize, firstLine, lineCount, out);
#else
    (void)level;  // the portable vectors are all there is
#endif
    FormatWordLinesPortable(image, flashSize, firstLine + done, lineCount - done, out + done * kWordLineSize);
}

void FormatWordLines(const uint8_t* image, uint32_t flashSize, uint64_t firstLine, size_t lineCount, char* out) {
    FormatWordLinesAtLevel(BestVectorLevel(), image, flashSize, firstLine, lineCount, out);
}

uint64_t WordImageSize(uint32_t flashSize) {
    return WordLineCount(flashSize) * kWordLineSize;
}

bool WriteWordImage(OutputFile* output, const uint8_t* image, uint32_t flashSize, ProgressLine* progress) {
    uint64_t lines = WordLineCount(flashSize);
    size_t blockLines = size_t(std::min<uint64_t>(lines, kLinesPerBlock));
    std::unique_ptr<char[]> block(new char[blockLines * kWordLineSize]);
    for (uint64_t first = 0; first < lines; first += blockLines) {
        size_t count = size_t(std::min<uint64_t>(blockLines, lines - first));
        FormatWordLines(image, flashSize, first, count, block.get());
        if (!WriteOutput(output, block.get(), count * kWordLineSize)) return false;
        // In bytes of the image, whose size the operator gave: two a line, the last one perhaps one.
        ShowProgress(progress, std::min<uint64_t>((first + count) * 2, flashSize), flashSize);
    }
    return true;
}
