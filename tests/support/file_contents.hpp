#pragma once

#include <cstdio>
#include <string>

// Opens a new, empty temporary file for reading and writing in binary mode,
// which is deleted when closed. Returns null on failure.
std::FILE* open_temporary_file();

// Returns every byte of `file`, read from its start, and closes it.
std::string read_and_close(std::FILE* file);
