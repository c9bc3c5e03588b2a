/*
 * Checks the error number that close_stream returns for streams whose writes succeed, fail or
 * never happen. Each row of a table pairs a function that opens a stream with a text to write and
 * the error expected, and one parameterised test opens, writes and closes. Rows that need a device
 * on which writes fail are skipped where full_device returns null.
 */
#include "close_stream.hpp"

#include "case_name.hpp"
#include "file_contents.hpp"
#include "full_device.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

std::FILE* open_full_device()
{
    return std::fopen(full_device(), "w");
}

std::FILE* open_full_device_unbuffered()
{
    std::FILE* stream = open_full_device();
    if (stream != nullptr) {
        // Without a buffer the write fails inside fputs, before close_stream is called. The mode
        // must be set before anything else is done with the stream.
        std::setvbuf(stream, nullptr, _IONBF, 0);
    }
    return stream;
}

// A stream whose descriptor is closed behind its back.
std::FILE* open_stream_with_closed_descriptor()
{
    std::FILE* stream = open_temporary_file();
    if (stream != nullptr) {
#ifdef _WIN32
        _close(_fileno(stream));
#else
        // Only the descriptor goes; the FILE and its buffer live on, so the failure shows when the
        // buffered text is flushed.
        close(fileno(stream));
#endif
    }
    return stream;
}

struct CloseCase {
    const char* name;
    std::FILE* (*open)();
    const char* written;
    int expected_error;
    bool needs_full_device = false;
};

// The unbuffered row expects EIO instead of ENOSPC: a stream remembers that an earlier write
// failed, but not why.
const CloseCase close_cases[] = {
    {"WrittenInFull", open_temporary_file, "abcdef\n", 0},
    {"NothingWrittenToFullDevice", open_full_device, "", 0, true},
    {"BufferedBytesLostOnFullDevice", open_full_device, "abcdef\n", ENOSPC, true},
    {"EarlierWriteFailedAndNothingIsPending", open_full_device_unbuffered, "abcdef\n", EIO, true},
    {"DescriptorClosedUnderneath", open_stream_with_closed_descriptor, "abcdef\n", EBADF},
};

class CloseStream : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseStream, ReportsWhetherEverythingWasWritten)
{
    const CloseCase& c = GetParam();
    if (c.needs_full_device && full_device() == nullptr) {
        GTEST_SKIP() << "this system has no device on which every write fails";
    }
    std::FILE* stream = c.open();
    ASSERT_NE(stream, nullptr);
    // The result is ignored on purpose, as close_stream has to report a failure that happened here
    // too.
    std::fputs(c.written, stream);
    EXPECT_EQ(close_stream(stream), c.expected_error);
}

INSTANTIATE_TEST_SUITE_P(Streams, CloseStream, testing::ValuesIn(close_cases), CaseName());

}  // namespace
