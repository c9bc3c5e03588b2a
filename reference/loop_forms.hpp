#pragma once

#include <cstdint>

// The reference loop forms: the same jobs as the recursive routines, done the
// usual way with a loop. The unit tests check the recursion against them, and
// the benchmarks run them side by side with it. Each takes and returns what
// its recursive counterpart does. They are compiled with the routines'
// options, so that only the form differs.

std::int32_t text_length_loop(const char* text);
void print_forward_loop(const char* text);
// Finds the end of the text, then writes from there back to the start.
void print_backward_loop(const char* text);
// n additions, each from the two values before it.
std::int32_t fibonacci_loop(std::int32_t n);
// The recursive search's probe rule, with the range narrowed in a loop.
std::int32_t binary_search_loop(const std::int32_t* values, std::int32_t low, std::int32_t high,
                                std::int32_t key);
