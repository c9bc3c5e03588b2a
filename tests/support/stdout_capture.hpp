#pragma once

#include <functional>
#include <string>

// Runs `action` with file descriptor 1 redirected to a temporary file and
// returns the bytes it wrote to standard output. Throws std::runtime_error
// when the redirection cannot be set up.
std::string capture_stdout(const std::function<void()>& action);
