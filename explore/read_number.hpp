#pragma once

#include <cstdint>
#include <string_view>

// What became of reading a command-line argument as a 32-bit signed number.
enum class NumberProblem {
    none,          // `value` holds the number
    not_a_number,  // not a whole number in the expected notation
    too_large,     // a whole number, but outside the 32-bit signed range
};

struct NumberReading {
    std::int32_t value = 0;
    NumberProblem problem = NumberProblem::none;
};

// Reads the whole of `text` as a decimal integer with an optional leading
// minus sign and nothing else: no plus sign, no spaces, no trailing bytes.
NumberReading read_decimal(std::string_view text);

// Reads `text` as read_decimal does, or, when it starts with 0x or 0X, the
// rest as a hexadecimal integer without a sign.
NumberReading read_decimal_or_hex(std::string_view text);
