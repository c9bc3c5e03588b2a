#pragma once

#include <cstdint>

// Recursive routines. Each one tests its base case first, then handles one
// step and calls itself on a smaller input; none of them contains a loop.
//
// A text is a sequence of characters ended by the character of value 0 (the
// terminator), passed as a pointer to the position where the routine starts.
// A position inside a text is itself a text: the rest of it. The routines only
// read a text and never look past its first terminator.

// Writes the characters from `text` up to the terminator to standard output,
// in text order. Writes before it recurses, so the outermost call's character
// comes out first.
// Base case: `text` points at the terminator; nothing is written.
// Precondition: `text` is a valid, terminated text.
void print_forward(const char* text);

// Writes the characters from `text` up to the terminator to standard output,
// in reverse order. Recurses before it writes, so the character at `text`
// comes out last.
// Base case: `text` points at the terminator; nothing is written.
// Precondition: `text` is a valid, terminated text.
void print_backward(const char* text);

// Returns the number of characters before the terminator.
// Base case: `text` points at the terminator; the length is 0.
// Precondition: `text` is a valid, terminated text.
std::int32_t text_length(const char* text);

// Returns the Fibonacci number f(n) with f(0) = f(1) = 1, so f(4) = 5 and
// f(10) = 89. Every value is recomputed: a call for n makes 2 f(n) - 1 calls.
// Base cases: n is 0 or 1; the result is 1.
// Precondition: 0 <= n <= 45 (f(46) does not fit in 32 bits).
std::int32_t fibonacci(std::int32_t n);

// Searches values[low..high] (both inclusive) for `key` and returns an index i
// in that range with values[i] == key, or -1 when the key is not there. Where
// equal keys repeat, the index is that of the first equal element probed,
// not necessarily the lowest.
// Base cases: the middle element equals the key (its index is returned), or
// the range holds one element that is not the key (-1 is returned).
// Precondition: `values` is ascending and 0 <= low <= high indexes into it.
std::int32_t binary_search(const std::int32_t* values, std::int32_t low, std::int32_t high,
                           std::int32_t key);
