#pragma once

#include <cstdio>

// Flushes and closes `stream`, and tells whether everything ever written to
// it reached its destination: returns 0 if so, otherwise an error number for
// std::strerror (the one the failing call reported, or EIO when an earlier
// write failed and its error number is gone). The stream is closed either way.
// Precondition: `stream` is open.
[[nodiscard]] int close_stream(std::FILE* stream);

// Closes standard output and returns the exit status a program should end
// with: 0 when everything written reached its destination, otherwise 1 after
// one line on standard error, "PROGRAM: cannot write standard output: REASON".
[[nodiscard]] int finish_standard_output(const char* program_name);
