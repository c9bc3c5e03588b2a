#pragma once

#include <cstdint>

// Rotates `value` left by `count` bit places: the bits shifted out at the
// top come back in at the bottom, so 0xE4 (1110 0100) rotated by 3 is 0x27
// (0010 0111). A count of 0 or 8 returns the value unchanged. Not recursive.
// Precondition: 0 <= count <= 8.
std::uint8_t rotate_left(std::uint8_t value, std::int32_t count);
