#pragma once

#include "process_runner.hpp"

// Standard outputs that cannot take a program's output, each with the
// reason the program must give, as std::strerror words it.
struct UnwritableOutputCase {
    const char* name;
    Output output;
    const char* reason;
};

inline const UnwritableOutputCase unwritable_output_cases[] = {
    {"OutputOnFullDevice", Output::full_device, "No space left on device"},
    {"OutputClosed", Output::closed, "Bad file descriptor"},
};
