// The input and the output file of a conversion run. Each platform implements them in a file of its own.
#pragma once

#include <cstddef>
#include <string>

struct InputFile;
struct OutputFile;

// Opens the HEX file for reading only; nullptr when it is missing, unreadable or a directory.
InputFile* OpenInput(const std::string& path);

// Reads up to capacity bytes into buffer; *got is 0 at the end of the file. False on a read error.
bool ReadInput(InputFile* input, char* buffer, size_t capacity, size_t* got);

void CloseInput(InputFile* input);

// Starts the output file that is to replace whatever lies at path, or nullptr when it cannot be created: path is
// a directory or no regular file, the file there is read-only, hidden or a system file, or is the input itself,
// path cannot be examined (a link the system does not let this process follow), or its directory refuses new
// files. Nothing at path changes before CommitOutput.
OutputFile* CreateOutput(const std::string& path, const InputFile* input);

// False when the data cannot be written whole (a full disk).
bool WriteOutput(OutputFile* output, const char* data, size_t size);

// Puts what was written in place of the file that CreateOutput found at path, keeping its permissions, or at path
// if nothing was there; false, with path left as it was, when that fails or path no longer holds what was found
// there. Releases output either way.
bool CommitOutput(OutputFile* output);

// Drops what was written, leaving path as it was, and releases output.
void DiscardOutput(OutputFile* output);
