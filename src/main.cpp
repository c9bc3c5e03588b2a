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
    const std::int32_t first_index = 0;
    const std::int32_t last_index = 6;
    const std::int32_t key = 6;

    print_forward(demo_text);
    std::puts("");
    print_backward(demo_text);
    std::puts("");
    std::printf("%d\n", fibonacci(4));
    std::printf("%d\n", text_length(demo_text));
    std::printf("%d\n", binary_search(demo_values, first_index, last_index, key));

    // Success means the five lines were written in full: a run whose output
    // is lost (a full disk, a closed stream) says so and fails.
    return finish_standard_output("recursion_demo");
}
