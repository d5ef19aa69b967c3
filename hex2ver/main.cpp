// hex2ver: converts an Intel HEX file into the word image file of a FLASH memory.
//
//   hex2ver FILE.hex [FLASH-SIZE]
//   hex2ver                          (the file is picked in a dialog, the message shown in a box)
//   hex2ver --help | -h | --version
//
// writes FILE.ver beside FILE.hex, or shows one message and ends with exit status 1.

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "code_page.h"
#include "console.h"
#include "dialogs.h"
#include "failure_details.h"
#include "files.h"
#include "flash_size.h"
#include "help.h"
#include "help_switches.h"
#include "hex_loader.h"
#include "image_memory.h"
#include "language.h"
#include "messages.h"
#include "progress.h"
#include "signals.h"
#include "word_image.h"

namespace {

// Reads the FLASH size from text, the argument or the answer, and says on standard error how it was read, unless it
// is plain digits: 64K, 0x2000 or 65,536 read as something other than the operator meant.
uint32_t ReadFlashSize(const std::string& text, bool russian) {
    uint32_t flashSize = kDefaultFlashSize;
    ParseFlashSize(text.c_str(), &flashSize);
    const std::string detail = SizeReadDetail(text, flashSize, russian);
    if (!detail.empty()) PrintConsoleError(detail);
    return flashSize;
}

uint32_t AskFlashSize(bool russian) {
    PrintConsole(kSizeQuestion);
    return ReadFlashSize(ReadSizeAnswer(stdin), russian);
}

// The image is erased only once the files are open, so that a run that fails on them does not first spend the
// time of touching every page of a large image. An image that cannot be had throws std::bad_alloc, as any other
// allocation of the run; it is asked for without exceptions, as a sanitizer's throwing new aborts instead.
std::unique_ptr<uint8_t[]> AllocateImage(uint32_t flashSize) {
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[flashSize]);
    if (!image) throw std::bad_alloc();
    AdviseImageMemory(image.get(), flashSize);
    return image;
}

std::string LoadFailureMessage(uint8_t status) {
    switch (status) {
    case HEX_TOO_BIG: return kHexTooBig;
    case HEX_BAD_SUM: return kBadChecksum;
    default: return kHexDamaged;
    }
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreWriteSignals();
    // Only the first argument asks, so that a file of that name is still reached, as ./--help. A text that cannot
    // be printed on standard output goes to standard error, and the run fails.
    if (argc > 1 && IsHelpSwitch(argv[1])) return PrintConsole(InOperatorsLanguage(kHelpEnglish, kHelpRussian)) ? 0 : 1;
    // HEX2VER_VERSION comes from the project() call of the top CMakeLists.txt, the one place the version is set.
    if (argc > 1 && IsVersionSwitch(argv[1])) return PrintConsole(VersionText("hex2ver " HEX2VER_VERSION)) ? 0 : 1;
    const bool dialogMode = argc < 2;
    std::string message;
    std::string detail;  // where and why, shown before the message
    const bool russian = OperatorReadsRussian();
    InputFile* input = nullptr;
    OutputFile* output = nullptr;
    uint32_t flashSize = kDefaultFlashSize;
    try {
        std::string inputPath;
        if (!dialogMode) {
            inputPath = argv[1];
        } else if (!PickHexFile(&inputPath)) {
            return 0;
        }
        flashSize = argc > 2 ? ReadFlashSize(argv[2], russian) : AskFlashSize(russian);
        // The run's own work begins: the time the operator takes in the dialog and over the question is not its.
        ProgressLine progress = StartProgress();
        const std::string outputPath = WordImagePath(inputPath, IsPathLeadByte);
        std::unique_ptr<uint8_t[]> image = AllocateImage(flashSize);

        input = OpenInput(inputPath);
        if (!input) {
            detail = FileErrorDetail(inputPath, LastFileError(), russian);
            throw NotFoundMessage(inputPath);
        }
        output = CreateOutput(outputPath, input);
        if (!output) {
            detail = FileErrorDetail(outputPath, LastFileError(), russian);
            throw CannotCreateMessage(outputPath);
        }
        std::memset(image.get(), 0xFF, flashSize);

        HexStop stop;
        uint8_t status = LoadHex([input](char* buffer, size_t capacity, size_t* got) {
            return ReadInput(input, buffer, capacity, got);
        }, image.get(), flashSize, &stop);
        if (status != HEX_END) {
            detail = LoadStopDetail(inputPath, stop, flashSize, russian);
            throw LoadFailureMessage(status);
        }
        // The output's steps, in order: made by CreateOutput, its room reserved, the image written, put in place.
        const bool reserved = ReserveOutput(output, WordImageSize(flashSize));
        const bool written = reserved && WriteWordImage(output, image.get(), flashSize, &progress);
        EndProgress(&progress);  // before any message
        if (!written) {
            detail = FileErrorDetail(outputPath, LastFileError(), russian);
            throw WriteFailedMessage(outputPath);
        }
        bool committed = CommitOutput(output);
        output = nullptr;
        if (!committed) {
            detail = FileErrorDetail(outputPath, LastFileError(), russian);
            throw WriteFailedMessage(outputPath);
        }
    } catch (const std::string& text) {
        message = text;
    } catch (const std::bad_alloc&) {
        detail = NoMemoryDetail(flashSize, russian);
        message = NoMemoryMessage(flashSize);
    }
    // Released before the message is shown, so that no temporary file outlives an interrupted or blocked print.
    if (input) CloseInput(input);
    if (output) DiscardOutput(output);
    if (message.empty()) return 0;
    PrintConsoleError(detail);
    if (dialogMode) {
        ShowMessageBox(message);
    } else {
        PrintConsole(ConsoleMessage(message));
    }
    return 1;
}
