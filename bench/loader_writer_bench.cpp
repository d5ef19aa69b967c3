// Throughput of the loader (MB/s of HEX text in) and of the word image formatter (MB/s of text out) on memory,
// without any file I/O, at each vector level (the argument: 0 portable, 1 SSSE3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "hex_loader.h"
#include "hex_loader_levels.h"
#include "word_image.h"
#include "word_image_levels.h"

namespace {

constexpr uint32_t kImageSize = 16 << 20;

std::vector<uint8_t> RandomImage() {
    std::mt19937 random(20261210);
    std::vector<uint8_t> image(kImageSize);
    for (uint8_t& byte : image) byte = uint8_t(random());
    return image;
}

// 16-byte data records with a type 04 record every 64 KiB, CR LF line ends.
std::string HexText(const std::vector<uint8_t>& image) {
    std::string text;
    char field[16];
    for (uint32_t address = 0; address < image.size(); address += 16) {
        if (address % 65536 == 0) {
            unsigned upper = address >> 16;
            std::snprintf(field, sizeof field, "%04X", upper);
            text += ":02000004" + std::string(field);
            std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - (6 + (upper >> 8) + (upper & 0xFF)) % 0x100) % 0x100);
            text += field;
        }
        unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF);
        std::snprintf(field, sizeof field, ":10%04X00", address & 0xFFFF);
        text += field;
        for (int i = 0; i < 16; ++i) {
            std::snprintf(field, sizeof field, "%02X", image[address + i]);
            text += field;
            sum += image[address + i];
        }
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100 - sum % 0x100) % 0x100);
        text += field;
    }
    return text + ":00000001FF\r\n";
}

// The vector level of a benchmark, its argument (0 portable, 1 SSSE3); false, the benchmark skipped, where the
// processor does not run it.
bool Level(benchmark::State& state, VectorLevel* level) {
    *level = kVectorLevels[state.range(0)];
    if (!ProcessorRuns(*level)) state.SkipWithError("the processor does not run this vector level");
    return ProcessorRuns(*level);
}

void BM_LoadHexText(benchmark::State& state) {
    VectorLevel level;
    if (!Level(state, &level)) return;
    const std::vector<uint8_t> source = RandomImage();
    const std::string text = HexText(source);
    std::vector<uint8_t> image(kImageSize, 0xFF);
    for (auto _ : state) {
        uint8_t status = LoadHexTextAtLevel(level, text.data(), text.size(), image.data(), kImageSize);
        if (status != HEX_END) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.data());
    }
    if (image != source) state.SkipWithError("loaded image differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_LoadHexText)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_FormatWordLines(benchmark::State& state) {
    VectorLevel level;
    if (!Level(state, &level)) return;
    const std::vector<uint8_t> image = RandomImage();
    const size_t lines = size_t(WordLineCount(kImageSize));
    std::string text(lines * kWordLineSize, '\0');
    for (auto _ : state) {
        FormatWordLinesAtLevel(level, image.data(), kImageSize, 0, lines, &text[0]);
        benchmark::DoNotOptimize(&text[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FormatWordLines)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
