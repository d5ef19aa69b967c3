// launch: starts the command its arguments form and returns at once, without waiting for it.
//
//   launch PROGRAM [ARGUMENT...]
//   launch --help | -h | --version
//
// echoes the command line on standard output first.

#include <string>

#include "command_line.h"
#include "console.h"
#include "help.h"
#include "help_switches.h"
#include "process.h"

namespace {

// Prints the help or the version text; a text that cannot be written whole is a failure, told on standard error.
int PrintText(const std::string& text) {
    std::string reason;
    if (WriteText(text, &reason)) return 0;
    WriteErrorLine("launch: cannot write to standard output: " + reason);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    // Only the first argument asks, so that a program of that name is still started, as ./--help.
    if (IsHelpSwitch(argv[1])) return PrintText(InOperatorsLanguage(kHelpEnglish, kHelpRussian));
    // LAUNCH_VERSION comes from the project() call of the top CMakeLists.txt, the one place the version is set.
    if (IsVersionSwitch(argv[1])) return PrintText(VersionText("launch " LAUNCH_VERSION));
    const std::string commandLine = JoinArguments(argc - 1, argv + 1);
    std::string reason;
    // The echo is written whole before the start, so that whatever the started program writes to the same place
    // comes after it; a command line that cannot be shown is not started.
    if (!WriteLine(commandLine, &reason)) {
        WriteErrorLine("launch: cannot write the command line: " + reason);
        return 1;
    }
    if (IsBlankCommandLine(commandLine)) return 0;
    if (!StartProcess(commandLine, &reason)) {
        WriteErrorLine("launch: cannot start \"" + SplitCommandLine(commandLine)[0] + "\": " + reason);
        return 1;
    }
    return 0;
}
