// Demonstrates recursion on built-in data and writes five lines:
// abcdef, fedcba, 5, 6 and 5. Takes no input.

#include "close_stream.hpp"
#include "recursive_routines.hpp"

#include <cstdint>
#include <cstdio>

int main()
{
    const char demo_text[] = "abcdef";
    const std::int32_t demo_values[] = {1, 2, 3, 4, 5, 6, 7};

    print_forward(demo_text);
    std::puts("");
    print_backward(demo_text);
    std::puts("");
    std::printf("%d\n", fibonacci(4));
    std::printf("%d\n", text_length(demo_text));
    std::printf("%d\n", binary_search(demo_values, 0, 6, 6));

    // Success means the five lines were written in full: a run whose output
    // is lost (a full disk, a closed stream) says so and fails.
    return finish_standard_output("recursion_demo");
}
