#pragma once

#include <cstdint>

// The jobs of two recursive routines done by the standard library, for the
// benchmarks to run side by side with the recursion. They are compiled with
// the usual optimisation, inlining included, as the library is meant to be.

// std::strlen.
std::int32_t text_length_strlen(const char* text);
// std::lower_bound over values[low..high], then a test for the key.
std::int32_t binary_search_lower_bound(const std::int32_t* values, std::int32_t low,
                                       std::int32_t high, std::int32_t key);
