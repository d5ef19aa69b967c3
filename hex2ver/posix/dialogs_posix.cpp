#include "dialogs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "console.h"
#include "failure_details.h"
#include "language.h"
#include "messages.h"

extern char** environ;

namespace {

// zenity shows the dialogs where there is a desktop: a display and the program on PATH. Empty otherwise, and the
// dialogs fall back to the terminal.
std::string DesktopDialogProgram() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* searchPath = std::getenv("PATH");
    if (!((display && *display) || (wayland && *wayland)) || !searchPath) return "";
    const std::string directories = searchPath;
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        std::string directory = directories.substr(start, end - start);
        std::string candidate = (directory.empty() ? "." : directory) + "/zenity";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

// Starts program with its standard output on the descriptor output, none of hex2ver's other descriptors, and every
// signal at its default action, those hex2ver ignores for its own writes included. Returns 0, or the error of the
// call that failed: should a set-up call fail, the dialog is not started, as when the program cannot be.
int SpawnDialog(const std::string& program, char* const* argv, int output, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return error;
    posix_spawnattr_t attributes;
    error = posix_spawnattr_init(&attributes);
    if (error == 0) {
        sigset_t defaults;
        sigfillset(&defaults);
        error = posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (error == 0) error = posix_spawn(pid, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
    }
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Runs a dialog program without a shell and waits for it, collecting its standard output in *output, and its exit
// status in *status (-1 when it did not exit by itself). False when it could not be started at all.
bool RunDialog(const std::string& program, std::vector<std::string> arguments, std::string* output, int* status) {
    int fromDialog[2];
    if (pipe2(fromDialog, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = SpawnDialog(program, argv.data(), fromDialog[1], &pid);
    (void)close(fromDialog[1]);  // the child's end: closing it cannot lose anything
    if (error == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fromDialog[0], buffer, sizeof buffer)) != 0) {
            if (n > 0) output->append(buffer, size_t(n));
            else if (errno != EINTR) break;
        }
    }
    (void)close(fromDialog[0]);  // read to its end, or never used
    if (error != 0) return false;
    int waitStatus;
    while (waitpid(pid, &waitStatus, 0) < 0) {
        if (errno != EINTR) {
            *status = -1;
            return true;
        }
    }
    *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    return true;
}

// One line of standard input without its line end; false at the end of the input with nothing read.
bool ReadLine(std::string* line) {
    line->clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') *line += char(c);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return c != EOF || !line->empty();
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A path as a terminal gives a file dropped into it, or as typed: the blanks around it and one pair of quotes
// around it removed (a desktop terminal quotes a dropped path, and adds a blank), and a leading ~/ taken for the
// home directory, as a shell would take them.
std::string DroppedPath(const std::string& line) {
    size_t begin = 0, end = line.size();
    while (begin < end && IsBlank(line[begin])) ++begin;
    while (end > begin && IsBlank(line[end - 1])) --end;
    if (end - begin >= 2 && (line[begin] == '\'' || line[begin] == '"') && line[end - 1] == line[begin]) {
        ++begin;
        --end;
    }
    std::string path = line.substr(begin, end - begin);
    const char* home = std::getenv("HOME");
    if (path.compare(0, 2, "~/") == 0 && home && *home) path = home + path.substr(1);
    return path;
}

// Why path names no file the run could read, as errno tells it; 0 where it names one. A directory is no such file:
// "path/." names one only where path is one.
int UnreadableReason(const std::string& path) {
    if (access(path.c_str(), R_OK) != 0) return errno;
    return access((path + "/.").c_str(), F_OK) == 0 ? EISDIR : 0;
}

// The file dialog on the terminal: asks for the path until it names a file that can be read, as a dialog would
// not close on any other; an empty line or the end of the input cancels.
bool AskHexFile(std::string* path) {
    std::string line;
    for (;;) {
        PrintConsole(kPathQuestion);
        if (!ReadLine(&line)) return false;
        *path = DroppedPath(line);
        if (path->empty()) return false;
        const int reason = UnreadableReason(*path);
        if (reason == 0) return true;
        PrintConsoleError(FileErrorDetail(*path, reason, OperatorReadsRussian()));
    }
}

// The directory the file dialog opens in: the current one, as the terminal's question takes a path from it. Empty
// where it cannot be told; zenity then opens where it will.
std::string CurrentDirectoryOption() {
    std::vector<char> directory(4096);
    while (!getcwd(directory.data(), directory.size())) {
        if (errno != ERANGE) return "";
        directory.resize(directory.size() * 2);
    }
    return std::string("--filename=") + directory.data() + "/";
}

}  // namespace

// Where there is no desktop, or zenity is on PATH but cannot be started (a broken installation), the terminal asks
// and tells instead, in both dialogs.
bool PickHexFile(std::string* path) {
    const std::string zenity = DesktopDialogProgram();
    std::string chosen;
    // zenity's patterns are globs that heed the letter case; FW.HEX is a HEX file as much as fw.hex is.
    std::string filter = std::string("--file-filter=") + kHexFilterLabel + " | *.[hH][eE][xX]";
    int status;
    std::vector<std::string> arguments{"--file-selection", filter};
    const std::string directory = CurrentDirectoryOption();
    if (!directory.empty()) arguments.push_back(directory);
    if (!zenity.empty() && RunDialog(zenity, arguments, &chosen, &status)) {
        if (status != 0) return false;
        if (!chosen.empty() && chosen.back() == '\n') chosen.pop_back();
        *path = chosen;
        return !path->empty();
    }
    return AskHexFile(path);
}

void ShowMessageBox(const std::string& text) {
    const std::string zenity = DesktopDialogProgram();
    std::string ignored;
    int status;
    if (!zenity.empty() &&
        RunDialog(zenity, {"--error", std::string("--title=") + kErrorCaption, "--no-markup", "--text=" + text},
                  &ignored, &status)) {
        // zenity answers 1 both for a box closed without OK and for one it could not show (no display after all):
        // the message then goes to standard error as well, so that it is never lost.
        if (status != 0) PrintConsoleError(ConsoleMessage(text));
        return;
    }
    PrintConsole(ConsoleMessage(text));
}
