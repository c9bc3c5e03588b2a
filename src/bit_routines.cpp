#include "bit_routines.hpp"

std::uint8_t rotate_left(std::uint8_t value, std::int32_t count)
{
    // The shifts work on the value promoted to int, where shifting by up to
    // 8 places is defined; the casts keep the low 8 bits.
    const std::uint8_t copy = value;
    const auto shifted_left = static_cast<std::uint8_t>(value << count);
    const auto shifted_right = static_cast<std::uint8_t>(copy >> (8 - count));
    return static_cast<std::uint8_t>(shifted_left | shifted_right);
}
