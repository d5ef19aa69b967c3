// The input and the output file of a conversion run. Each platform implements them in a file of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct InputFile;
struct OutputFile;

// Opens the HEX file for reading only; nullptr when it is missing, unreadable or a directory.
InputFile* OpenInput(const std::string& path);

// Reads up to capacity bytes into buffer; *got is 0 at the end of the file. False on a read error.
bool ReadInput(InputFile* input, char* buffer, size_t capacity, size_t* got);

void CloseInput(InputFile* input);

// Starts the output that is to take the place of whatever lies at path, or nullptr when it cannot be created: path
// is a directory or no regular file, the file there is read-only, hidden or a system file, or is the input itself,
// the system would not let this process open it for writing or take it over, path cannot be examined (a link the
// system does not let this process follow), or nothing is there and its directory refuses new files. Nothing at
// path changes before ReserveOutput.
OutputFile* CreateOutput(const std::string& path, const InputFile* input);

// Says how many bytes are to be written, before the first write, once the image is complete. Where the output is
// written into the file found at path itself, its room is reserved first, so that a full disk or a file size limit
// is found before a byte of it changes. False when the room is not there.
bool ReserveOutput(OutputFile* output, uint64_t size);

// False when the data cannot be written whole (a full disk).
bool WriteOutput(OutputFile* output, const char* data, size_t size);

// Puts what was written at path, in place of the file that CreateOutput found there, which stays the same file to
// those who use it (owner, group, permissions, and on Linux extended attributes, ACL and every link to it), or at
// path if nothing was there. False when that fails, or when path no longer holds what was found there; the file
// found is then left as it was, unless it was being rewritten in place. Releases output either way.
bool CommitOutput(OutputFile* output);

// Why the last of the calls above that failed did: an errno value on POSIX systems, a GetLastError value on
// Windows. Where the run's own check refused the file rather than the system, the code the system gives for the
// like refusal (a directory: EISDIR or ERROR_DIRECTORY; read-only: EACCES or ERROR_ACCESS_DENIED; ...).
int LastFileError();

// Drops what was written, leaving path as it was unless the file there was being rewritten in place, and releases
// output.
void DiscardOutput(OutputFile* output);
