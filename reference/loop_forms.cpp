/*
 * Each loop keeps its progress in a few locals, so stack use stays constant however long the text
 * or large the range.
 */
#include "reference/loop_forms.hpp"

#include <cstdio>

std::int32_t text_length_loop(const char* text)
{
    std::int32_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

void print_forward_loop(const char* text)
{
    for (; *text != '\0'; ++text) {
        std::putchar(static_cast<unsigned char>(*text));
    }
}

void print_backward_loop(const char* text)
{
    const char* end = text;
    while (*end != '\0') {
        ++end;
    }
    // Stepping back before writing skips the terminator; an empty text writes nothing.
    while (end != text) {
        --end;
        std::putchar(static_cast<unsigned char>(*end));
    }
}

std::int32_t fibonacci_loop(std::int32_t n)
{
    std::int32_t current = 1;
    std::int32_t previous = 1;
    // For n of 0 or 1 the loop is skipped, leaving 1; for n = 4 current goes 2, 3, 5.
    for (std::int32_t i = 1; i < n; ++i) {
        const std::int32_t next = current + previous;
        previous = current;
        current = next;
    }
    return current;
}

std::int32_t binary_search_loop(const std::int32_t* values, std::int32_t low, std::int32_t high,
                                std::int32_t key)
{
    for (;;) {
        const std::int32_t mid = low + (high - low) / 2;
        if (values[mid] == key) {
            return mid;
        }
        // Comes after the probe, so a single remaining element is still compared. From here low <
        // high, hence mid < high, and mid + 1 cannot pass high.
        if (low == high) {
            return -1;
        }
        if (key > values[mid]) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
}
