#include "recursive_routines.hpp"

#include <cstdio>

void print_forward(const char* text)
{
    if (*text == '\0') {
        return;
    }
    std::putchar(static_cast<unsigned char>(*text));
    print_forward(text + 1);
}

void print_backward(const char* text)
{
    if (*text == '\0') {
        return;
    }
    print_backward(text + 1);
    std::putchar(static_cast<unsigned char>(*text));
}

std::int32_t text_length(const char* text)
{
    if (*text == '\0') {
        return 0;
    }
    return text_length(text + 1) + 1;
}

std::int32_t fibonacci(std::int32_t n)
{
    if (n == 0 || n == 1) {
        return 1;
    }
    // Two statements fix the order of the calls: n - 1 first, then n - 2.
    const std::int32_t previous = fibonacci(n - 1);
    const std::int32_t before_previous = fibonacci(n - 2);
    return previous + before_previous;
}

std::int32_t binary_search(const std::int32_t* values, std::int32_t low, std::int32_t high,
                           std::int32_t key)
{
    // The same middle as (low + high) / 2, without overflowing when
    // low + high passes the largest 32-bit value.
    const std::int32_t mid = low + (high - low) / 2;
    if (values[mid] == key) {
        return mid;
    }
    if (low == high) {
        return -1;
    }
    if (key > values[mid]) {
        return binary_search(values, mid + 1, high, key);
    }
    // The key is smaller: mid stays in the range, which still shrinks because
    // mid < high whenever low < high.
    return binary_search(values, low, mid, key);
}
