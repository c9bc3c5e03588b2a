/*
 * Checks rotate_left on bytes, against std::rotl for every value with counts 0 to 8 and against
 * three results written out as constants.
 */
#include "bit_routines.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

TEST(RotateLeft, MatchesStandardRotationForEveryValueAndCount)
{
    for (std::int32_t count = 0; count <= 8; ++count) {
        // The counter is wider than a byte, so that it can pass 0xFF and end the loop.
        for (std::uint32_t v = 0; v <= 0xFF; ++v) {
            const auto value = static_cast<std::uint8_t>(v);
            ASSERT_EQ(rotate_left(value, count), std::rotl(value, count))
                << "value " << v << ", count " << count;
        }
    }
}

TEST(RotateLeft, BitsLeavingTheTopComeBackAtTheBottom)
{
    // 0xE4 is 1110 0100: the top 111 moves to the bottom, giving 0010 0111.
    EXPECT_EQ(rotate_left(0xE4, 3), 0x27);
    EXPECT_EQ(rotate_left(0x80, 1), 0x01);
    EXPECT_EQ(rotate_left(0x01, 7), 0x80);
}

}  // namespace
