// The life of the new file a run writes its image into, beside the file it is to take the place of, and the signals
// around it (Linux). Unnamed (O_TMPFILE) where the file system allows it: a run that ends in any way, SIGKILL
// included, then leaves nothing behind. Elsewhere it is a named temporary file, which the handlers of the signals
// that end the run remove; glibc's own signals 32 and 33, which no handler can be given, are held back while it
// lives.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// The signal mask before HoldSignals, to be put back.
struct HeldSignals {
    uint64_t before;
};

// Holds back every signal that can come from outside, glibc's internal ones included (which sigprocmask would leave
// out), so that a change to the output is never left half done; those that a fault raises cannot be held back.
HeldSignals HoldSignals();
void RestoreSignals(const HeldSignals& held);

// Moves a new descriptor above standard input, output and error: were one of them closed, a file opened in its
// place would receive what is meant for the operator. Gives -1, with errno set, for -1 or when it cannot be moved.
int AboveStandardDescriptors(int fd);

// Closes a descriptor whose close cannot lose anything: one only looked in, or that of a run already failed.
void CloseUnchecked(int fd);

// The new file of a run, in a directory held open.
struct NewFile {
    int fd;            // -1 while there is none
    std::string name;  // its name in the directory; empty while it has none
};

// Makes the new file in directory with the permissions mode: unnamed where the file system allows it, named
// otherwise. False, with errno set, when the directory refuses it.
bool MakeNewFile(int directory, mode_t mode, NewFile* file);

// Gives an unnamed new file a free name in directory, for a rename over the file it replaces; the caller holds the
// signals back until the name is gone again. False, with errno set, when it cannot be linked there.
bool NameNewFile(int directory, NewFile* file);

// Gives the unnamed file open as fd the name in directory, which must be free (EEXIST otherwise).
bool LinkUnnamed(int fd, int directory, const std::string& name);

// The name has gone (renamed into place): the signal handlers no longer remove it.
void ForgetNewFileName(NewFile* file);

// Closes the new file, if open, and removes its name, if it has one.
void DropNewFile(int directory, NewFile* file);

// The link in /proc that stands for the file open as fd.
std::string ProcPathOf(int fd);
