#include "close_stream.hpp"

#include <cerrno>
#include <cstring>

int close_stream(std::FILE* stream)
{
    // A write that failed earlier leaves only the error flag behind; closing
    // catches what fails late, such as a flush of the last buffered bytes.
    const bool earlier_write_failed = std::ferror(stream) != 0;
    errno = 0;
    const bool close_failed = std::fclose(stream) != 0;
    if (close_failed && errno != 0) {
        return errno;
    }
    if (close_failed || earlier_write_failed) {
        return EIO;
    }
    return 0;
}

int finish_standard_output(const char* program_name)
{
    const int error = close_stream(stdout);
    if (error != 0) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name,
                     std::strerror(error));
        return 1;
    }
    return 0;
}
