/*
 * Drives close_stream with real streams and compares the error number it returns. A table row
 * names a function that opens the stream, the text to write and the expected number; the test
 * opens, writes and closes in that order and does not touch the stream afterwards.
 */
#include "close_stream.hpp"

#include "case_name.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::FILE* open_temporary_file()
{
    return std::tmpfile();
}

std::FILE* open_full_device()
{
    return std::fopen("/dev/full", "w");
}

std::FILE* open_full_device_unbuffered()
{
    std::FILE* stream = open_full_device();
    if (stream != nullptr) {
        // With no buffer the write fails inside fputs and leaves nothing for fclose to flush, so
        // only the error flag tells of it and the result is EIO, not ENOSPC.
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    return stream;
}

// A stream whose descriptor is closed behind its back.
std::FILE* open_stream_with_closed_descriptor()
{
    std::FILE* stream = std::tmpfile();
    if (stream != nullptr) {
        close(fileno(stream));
    }
    return stream;
}

struct CloseCase {
    const char* name;
    std::FILE* (*open)();
    const char* written;
    int expected_error;
};

const CloseCase close_cases[] = {
    {"WrittenInFull", open_temporary_file, "abcdef\n", 0},
    {"NothingWrittenToFullDevice", open_full_device, "", 0},
    {"BufferedBytesLostOnFullDevice", open_full_device, "abcdef\n", ENOSPC},
    {"EarlierWriteFailedAndNothingIsPending", open_full_device_unbuffered, "abcdef\n", EIO},
    {"DescriptorClosedUnderneath", open_stream_with_closed_descriptor, "abcdef\n", EBADF},
};

class CloseStream : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseStream, ReportsWhetherEverythingWasWritten)
{
    const CloseCase& c = GetParam();
    std::FILE* stream = c.open();
    ASSERT_NE(stream, nullptr);
    std::fputs(c.written, stream);
    EXPECT_EQ(close_stream(stream), c.expected_error);
}

INSTANTIATE_TEST_SUITE_P(Streams, CloseStream, testing::ValuesIn(close_cases), CaseName());

}  // namespace
