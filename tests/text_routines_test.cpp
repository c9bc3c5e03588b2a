/*
 * Checks what print_forward and print_backward write, by capturing standard output, and what
 * text_length returns. The parameterized tests run once for each row of a table of texts. A
 * separate fixture then places a text right against an inaccessible page and runs the same
 * routines on it.
 */
#include "recursive_routines.hpp"
#include "stdout_capture.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct TextCase {
    const char* name;
    const char* text;  // may hold bytes after its first terminator
    const char* forward;
    const char* backward;
    std::int32_t length;
};

// StartsInsideText points at index 2 of its literal, so the routines see the four characters cdef.
// StopsAtFirstTerminator has cd after an embedded terminator, and the expected length of 2 shows
// that those bytes must not count.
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
    EXPECT_EQ(capture_stdout([&] { text_length(c.text); }), "");
}

INSTANTIATE_TEST_SUITE_P(Texts, TextRoutines, testing::ValuesIn(text_cases), CaseName());

// "abcdef" placed so that its terminator is the last readable byte before an
// inaccessible page: a routine that reads past the terminator crashes.
class TextBeforeGuardPage : public testing::Test {
protected:
    void SetUp() override
    {
        page_size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* pages = mmap(nullptr, 2 * page_size_, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(pages, MAP_FAILED);
        pages_ = static_cast<char*>(pages);
        ASSERT_EQ(mprotect(pages_ + page_size_, page_size_, PROT_NONE), 0);
        // sizeof counts the terminator, so it is 7. With pages of 4096 bytes the text starts at
        // offset 4089 and its terminator sits at 4095, the last byte before the protected page.
        text_ = pages_ + page_size_ - sizeof "abcdef";
        std::memcpy(text_, "abcdef", sizeof "abcdef");
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after a failed assertion in SetUp; pages_ is still null
        // if the mapping itself failed.
        if (pages_ != nullptr) {
            munmap(pages_, 2 * page_size_);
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
