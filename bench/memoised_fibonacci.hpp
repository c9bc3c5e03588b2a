#pragma once

#include <cstdint>

// fibonacci with each value, once computed, kept in a table that every call
// shares (as examples/fibonacci_memo.cpp computes it): 2n - 1 calls for
// n >= 1 where the plain recursion makes 2 f(n) - 1. For the benchmarks to
// run beside the plain recursion; built like it, every call a real call.
std::int32_t fibonacci_memoised(std::int32_t n);
