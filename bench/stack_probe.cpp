// Runs one text routine on a text of a given length, so that the stack the
// recursion takes can be measured and its limit tried out: prints, on
// standard error, the size in KiB that the process's stack has grown to
// once the routine has returned (Linux's VmStk). The routine's own output
// goes to standard output.
//
// Usage: stack_probe print_forward|print_backward|text_length LENGTH

#include "recursive_routines.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The VmStk line of /proc/self/status, in KiB, or -1 where there is none.
long stack_size_kib()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmStk:", 6) == 0) {
            kib = std::strtol(line + 6, nullptr, 10);
        }
    }
    std::fclose(status);
    return kib;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: stack_probe ROUTINE LENGTH\n");
        return 2;
    }
    const std::string routine = argv[1];
    const std::string text(std::strtoul(argv[2], nullptr, 10), 'a');
    if (routine == "print_forward") {
        print_forward(text.c_str());
    } else if (routine == "print_backward") {
        print_backward(text.c_str());
    } else if (routine == "text_length") {
        std::printf("%d\n", text_length(text.c_str()));
    } else {
        std::fprintf(stderr, "stack_probe: unknown routine %s\n", argv[1]);
        return 2;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%ld\n", stack_size_kib());
    return 0;
}
