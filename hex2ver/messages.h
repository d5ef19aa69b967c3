// Every text a conversion run shows; help.cpp holds those of --help and --version. The source is UTF-8; the
// compiler turns the literals into the execution character set of the build (UTF-8 on Linux, Windows-1251 on
// Windows).
#pragma once

#include <cstdint>
#include <string>

// The code page the texts are held in on Windows, to be converted from for a console or a message box. A message
// joins them with a path, which a Russian Windows, whose ANSI code page this is, gives in it too.
constexpr unsigned kTextsCodePage = 1251;

constexpr const char kSizeQuestion[] = "Введите размер FLASH памяти (байт):\n";
constexpr const char kErrorCaption[] = "Ошибка!";
constexpr const char kPathQuestion[] = "Введите путь к HEX файлу:\n";  // where no file dialog can be shown
constexpr const char kHexFilterLabel[] = "Intel HEX (*.hex)";
constexpr const char kHexFilterPattern[] = "*.hex";  // the Windows dialog's, where no letter case counts
constexpr const char kHexTooBig[] = "Размер HEX файла больше объёма FLASH памяти.";
constexpr const char kBadChecksum[] = "Ошибка контрольной суммы.";
constexpr const char kHexDamaged[] = "HEX файл повреждён.";

// A message as the console shows it: on a line of its own after an empty line.
inline std::string ConsoleMessage(const std::string& text) {
    return "\n" + text + "\n";
}

inline std::string NotFoundMessage(const std::string& inputPath) {
    return "Не найден файл \"" + inputPath + "\"!";
}

inline std::string CannotCreateMessage(const std::string& outputPath) {
    return "Невозможно создать файл \"" + outputPath + "\"!";
}

inline std::string WriteFailedMessage(const std::string& outputPath) {
    return "Ошибка записи в файл \"" + outputPath + "\"!";
}

// The progress line of a run that lasts: how much of the FLASH image is written, both amounts in the unit of its
// size, to a tenth, and what part of it: "Записано 3,2 из 16,0 МиБ (20%)". The line never shortens as written grows.
inline std::string ProgressMessage(uint64_t written, uint64_t total) {
    const char* const units[] = {"байт", "КиБ", "МиБ", "ГиБ"};
    size_t unit = 0;
    uint64_t scale = 1;
    while (unit + 1 < sizeof units / sizeof units[0] && total >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    auto amount = [unit, scale](uint64_t bytes) {
        if (unit == 0) return std::to_string(bytes);
        const uint64_t tenths = bytes * 10 / scale;
        return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
    };
    const uint64_t percent = total == 0 ? 100 : written * 100 / total;
    return "Записано " + amount(written) + " из " + amount(total) + " " + units[unit] + " (" +
           std::to_string(percent) + "%)";
}

inline std::string NoMemoryMessage(uint32_t flashSize) {
    return "Недостаточно памяти для образа FLASH памяти (" + std::to_string(flashSize) + " байт).";
}
