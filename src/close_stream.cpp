#include "close_stream.hpp"

#include <cerrno>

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
