#include "stdout_capture.hpp"

#include "file_contents.hpp"

#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int stdout_descriptor = 1;

// The descriptor calls, by the C runtime's names on Windows.
#ifdef _WIN32
constexpr auto* duplicate = &_dup;
constexpr auto* redirect = &_dup2;
constexpr auto* release = &_close;
#else
constexpr auto* duplicate = &dup;
constexpr auto* redirect = &dup2;
constexpr auto* release = &close;
#endif

}  // namespace

std::string capture_stdout(const std::function<void()>& action)
{
    std::fflush(stdout);
    std::FILE* sink = open_temporary_file();
    if (sink == nullptr) {
        throw std::runtime_error("cannot create a temporary file");
    }
    const int saved_stdout = duplicate(stdout_descriptor);
    if (saved_stdout < 0 || redirect(fileno(sink), stdout_descriptor) < 0) {
        std::fclose(sink);
        throw std::runtime_error("cannot redirect standard output");
    }
#ifdef _WIN32
    // The bytes as the routine writes them, without a carriage return added
    // before each line feed.
    const int saved_mode = _setmode(stdout_descriptor, _O_BINARY);
#endif

    action();
    std::fflush(stdout);

#ifdef _WIN32
    _setmode(stdout_descriptor, saved_mode);
#endif
    redirect(saved_stdout, stdout_descriptor);
    release(saved_stdout);
    return read_and_close(sink);
}
