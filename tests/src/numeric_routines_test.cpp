/*
 * Checks fibonacci and binary_search against fixed values and against loop forms of the same
 * routines. Binary search gets a table of single cases, then every range and key of every small
 * ascending array, and finally an array so large that its indices reach the top of a 32-bit signed
 * integer. Its bounds are inclusive throughout, and -1 stands for a key that is not found.
 */
#include "recursive_routines.hpp"

#include "case_name.hpp"
#include "page_memory.hpp"
#include "reference/loop_forms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(Fibonacci, KnownValues)
{
    // The sequence starts 1, 1, so fibonacci(4) is 5, where a sequence starting 0, 1 would give 3.
    EXPECT_EQ(fibonacci(0), 1);
    EXPECT_EQ(fibonacci(1), 1);
    EXPECT_EQ(fibonacci(2), 2);
    EXPECT_EQ(fibonacci(4), 5);
    EXPECT_EQ(fibonacci(10), 89);
}

TEST(Fibonacci, MatchesIterationUpToThirty)
{
    for (std::int32_t n = 0; n <= 30; ++n) {
        EXPECT_EQ(fibonacci(n), fibonacci_loop(n)) << "n = " << n;
    }
}

// The expected index counts from the start of the array, not from low: key 3 in the range 2..2 is
// found at 2.
struct SearchCase {
    const char* name;
    std::int32_t low;
    std::int32_t high;
    std::int32_t key;
    std::int32_t expected;
};

// Over 1, 2, 3, 4, 5, 6, 7; the names give the indices probed.
// clang-format off
const SearchCase one_to_seven_cases[] = {
    {"Key6Probes3Then5", 0, 6, 6, 5},
    {"Key4FoundAtFirstProbe", 0, 6, 4, 3},
    {"Key5Probes3And5Then4", 0, 6, 5, 4},
    {"Key1Probes3And1Then0", 0, 6, 1, 0},
    {"Key7Probes3And5Then6", 0, 6, 7, 6},
    {"Key0BelowEveryValue", 0, 6, 0, -1},
    {"Key8AboveEveryValue", 0, 6, 8, -1},
    {"OneElementRangeHoldingKey", 2, 2, 3, 2},
    {"OneElementRangeWithoutKey", 2, 2, 4, -1},
    {"KeyOutsideRangeIsNotFound", 3, 6, 2, -1},
};
// clang-format on

class BinarySearchOneToSeven : public testing::TestWithParam<SearchCase> {};

TEST_P(BinarySearchOneToSeven, ReturnsExpectedIndex)
{
    const std::int32_t values[] = {1, 2, 3, 4, 5, 6, 7};
    const SearchCase& c = GetParam();
    EXPECT_EQ(binary_search(values, c.low, c.high, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BinarySearchOneToSeven, testing::ValuesIn(one_to_seven_cases),
                         CaseName());

// Calls `check` with every ascending array of 1 to `max_length` elements
// drawn from 0 to `max_value`, repeats included.
template <typename Check>
void for_each_ascending_array(std::size_t max_length, std::int32_t max_value, Check check)
{
    std::vector<std::int32_t> values;
    // A lambda cannot call itself by name, so it receives itself as the parameter self. Each call
    // extends the current prefix in values by one element.
    auto extend = [&](auto& self, std::int32_t smallest) -> void {
        // The empty prefix is passed over, since it has no valid low and high to search.
        if (!values.empty()) {
            check(values);
        }
        if (values.size() == max_length) {
            return;
        }
        // Starting at the last value chosen keeps the array ascending and allows repeats: after 0,
        // 2 the next element is 2 or more.
        for (std::int32_t v = smallest; v <= max_value; ++v) {
            values.push_back(v);
            self(self, v);
            // Undoes the push, so that the next v extends the same prefix.
            values.pop_back();
        }
    };
    extend(extend, 0);
}

TEST(BinarySearch, EveryRangeAndKeyOfEverySmallAscendingArray)
{
    constexpr std::int32_t max_value = 4;
    // Up to 7 elements from the five values 0 to 4 make 791 arrays.
    for_each_ascending_array(7, max_value, [](const std::vector<std::int32_t>& values) {
        const auto size = static_cast<std::int32_t>(values.size());
        for (std::int32_t low = 0; low < size; ++low) {
            for (std::int32_t high = low; high < size; ++high) {
                // The keys -1 and 5 lie just outside the values, so absent keys are tried below
                // and above every array as well as in its gaps.
                for (std::int32_t key = -1; key <= max_value + 1; ++key) {
                    const std::int32_t found = binary_search(values.data(), low, high, key);
                    const auto first = values.begin() + low;
                    // std::find takes an end past the last element, while high is itself part of
                    // the range, hence the + 1.
                    const auto last = values.begin() + high + 1;
                    const bool present = std::find(first, last, key) != last;
                    SCOPED_TRACE(testing::Message()
                                 << "values " << testing::PrintToString(values) << ", range " << low
                                 << ".." << high << ", key " << key);
                    if (present) {
                        // With repeated keys several indices are right, so these checks ask only
                        // for an index in the range that holds the key.
                        ASSERT_GE(found, low);
                        ASSERT_LE(found, high);
                        ASSERT_EQ(values[static_cast<std::size_t>(found)], key);
                    } else {
                        ASSERT_EQ(found, -1);
                    }
                    // The loop form pins down which of several equal keys
                    // is found: the first one probed.
                    ASSERT_EQ(found, binary_search_loop(values.data(), low, high, key));
                }
            }
        }
    });
}

// A value array with an element at every 32-bit signed index, 0 to
// 2^31 - 1. Only the pages that are touched take memory. Every element is 0
// but the last eight, which hold 1 to 8, so the whole array is ascending.
class FullIndexRange : public testing::Test {
protected:
    static constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
    // 2^31 elements of 4 bytes are 8 GiB. The 1 is made a std::size_t before the shift, since the
    // product does not fit in 32 bits.
    static constexpr std::size_t bytes = (std::size_t{1} << 31) * sizeof(std::int32_t);

    void SetUp() override
    {
        values_ = static_cast<std::int32_t*>(map_pages(bytes));
        if (values_ == nullptr) {
            // A skip in SetUp keeps the test body from running, but TearDown still runs, with
            // values_ null.
            GTEST_SKIP() << "this system does not lend 8 GiB of address space to a process";
        }
        for (std::int32_t v = 1; v <= 8; ++v) {
            // v = 1 lands at top - 7 and v = 8 at top. The subtraction comes first, so no step of
            // the index passes top.
            values_[top - 8 + v] = v;
        }
    }

    void TearDown() override
    {
        if (values_ != nullptr) {
            unmap_pages(values_, bytes);
        }
    }

    std::int32_t* values_ = nullptr;
};

// Here low + high passes 2^31 - 1, so the middle must be found without
// adding the two indices.
TEST_F(FullIndexRange, SearchesNearTheTopIndexWithoutOverflow)
{
    EXPECT_EQ(binary_search(values_, top - 7, top, 8), top);
    EXPECT_EQ(binary_search(values_, top - 7, top, 5), top - 3);
    EXPECT_EQ(binary_search(values_, top - 7, top, 1), top - 7);
    EXPECT_EQ(binary_search(values_, top - 7, top, 9), -1);
    // A range of one element at the very top: its middle is top itself, where 8 stands.
    EXPECT_EQ(binary_search(values_, top, top, 8), top);
}

TEST_F(FullIndexRange, SearchesTheWholeIndexRange)
{
    // Halving 2^31 elements takes at most 32 probes, so even this search touches few pages. The
    // keys 7 and 8 each occur once, which fixes the index expected.
    EXPECT_EQ(binary_search(values_, 0, top, 8), top);
    EXPECT_EQ(binary_search(values_, 0, top, 7), top - 1);
    EXPECT_EQ(binary_search(values_, 0, top, 9), -1);
    // -1 is below every element, so the search has to close in on index 0, the other end from key
    // 9.
    EXPECT_EQ(binary_search(values_, 0, top, -1), -1);
}

}  // namespace
