#include "stdout_capture.hpp"

#include "file_contents.hpp"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

std::string capture_stdout(const std::function<void()>& action)
{
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    if (sink == nullptr) {
        throw std::runtime_error("cannot create a temporary file");
    }
    const int saved_stdout = dup(STDOUT_FILENO);
    if (saved_stdout < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
        std::fclose(sink);
        throw std::runtime_error("cannot redirect standard output");
    }

    action();
    std::fflush(stdout);

    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    std::string bytes = read_from_start(sink);
    std::fclose(sink);
    return bytes;
}
