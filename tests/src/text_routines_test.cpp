/*
 * Checks print_forward, print_backward and text_length, first on a table of texts and then on a
 * text that ends right before an inaccessible page. The printing routines return nothing to
 * compare, so each call runs in a lambda given to capture_stdout, and the captured output is
 * checked.
 */
#include "recursive_routines.hpp"

#include "case_name.hpp"
#include "page_memory.hpp"
#include "stdout_capture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct TextCase {
    const char* name;
    const char* text;  // may hold bytes after its first terminator
    const char* forward;
    const char* backward;
    std::int32_t length;
};

// &"abcdef"[2] points at 'c', so the text is "cdef" with length 4. The bytes \x80 and \xff are
// negative where char is signed, and must still count and print as ordinary characters.
const TextCase text_cases[] = {
    {"Empty", "", "", "", 0},
    {"OneCharacter", "a", "a", "a", 1},
    {"SixLetters", "abcdef", "abcdef", "fedcba", 6},
    {"StartsInsideText", &"abcdef"[2], "cdef", "fedc", 4},
    {"StopsAtFirstTerminator", "ab\0cd", "ab", "ba", 2},
    {"HighBytesAndNewline", "\x80\n\xff", "\x80\n\xff", "\xff\n\x80", 3},
};

class TextRoutines : public testing::TestWithParam<TextCase> {};

TEST_P(TextRoutines, PrintForwardWritesCharactersInOrder)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(capture_stdout([&] { print_forward(c.text); }), c.forward);
}

TEST_P(TextRoutines, PrintBackwardWritesCharactersInReverse)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(capture_stdout([&] { print_backward(c.text); }), c.backward);
}

TEST_P(TextRoutines, TextLengthCountsCharactersBeforeTerminator)
{
    const TextCase& c = GetParam();
    EXPECT_EQ(text_length(c.text), c.length);
}

TEST_P(TextRoutines, TextLengthWritesNothing)
{
    const TextCase& c = GetParam();
    // The length is dropped here; only the output matters.
    EXPECT_EQ(capture_stdout([&] { text_length(c.text); }), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, TextRoutines, testing::ValuesIn(text_cases), CaseName());

// "abcdef" placed so that its terminator is the last readable byte before an
// inaccessible page: a routine that reads past the terminator crashes.
class TextBeforeGuardPage : public testing::Test {
protected:
    void SetUp() override
    {
        page_size_ = page_size();
        // The first page holds the text and the second becomes the barrier.
        pages_ = static_cast<char*>(map_pages(2 * page_size_));
        ASSERT_NE(pages_, nullptr);
        ASSERT_TRUE(make_inaccessible(pages_ + page_size_, page_size_));
        // sizeof "abcdef" is 7, as it counts the terminator. With pages of 4096 bytes the text
        // starts at offset 4089 and its terminator is at 4095.
        text_ = pages_ + page_size_ - sizeof "abcdef";
        std::memcpy(text_, "abcdef", sizeof "abcdef");
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when pages_ may be null.
        if (pages_ != nullptr) {
            unmap_pages(pages_, 2 * page_size_);
        }
    }

    std::size_t page_size_ = 0;
    char* pages_ = nullptr;
    char* text_ = nullptr;
};

TEST_F(TextBeforeGuardPage, NoRoutineReadsPastTheTerminator)
{
    EXPECT_EQ(capture_stdout([&] { print_forward(text_); }), "abcdef");
    EXPECT_EQ(capture_stdout([&] { print_backward(text_); }), "fedcba");
    EXPECT_EQ(text_length(text_), 6);
}

}  // namespace
