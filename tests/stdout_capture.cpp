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

#ifdef _WIN32
int duplicate(int descriptor)
{
    return _dup(descriptor);
}
int redirect(int from, int to)
{
    return _dup2(from, to);
}
void release(int descriptor)
{
    _close(descriptor);
}
#else
int duplicate(int descriptor)
{
    return dup(descriptor);
}
int redirect(int from, int to)
{
    return dup2(from, to);
}
void release(int descriptor)
{
    close(descriptor);
}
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
    std::string bytes = read_from_start(sink);
    std::fclose(sink);
    return bytes;
}
