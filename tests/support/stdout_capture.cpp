#include "stdout_capture.hpp"

#include "file_contents.hpp"
#include "owned_file.hpp"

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
    OwnedFile sink(open_temporary_file());
    if (sink == nullptr) {
        throw std::runtime_error("cannot create a temporary file");
    }
    const int saved_stdout = duplicate(stdout_descriptor);
    if (saved_stdout < 0) {
        throw std::runtime_error("cannot duplicate standard output");
    }
    // Puts standard output back on every way out, an action that throws
    // included, so that no later test writes into this capture's file.
    struct Restore {
        int saved;
        ~Restore()
        {
            std::fflush(stdout);
            redirect(saved, stdout_descriptor);
            release(saved);
        }
    } restore{saved_stdout};
    if (redirect(fileno(sink.get()), stdout_descriptor) < 0) {
        throw std::runtime_error("cannot redirect standard output");
    }
#ifdef _WIN32
    // The bytes as the routine writes them, without a carriage return added
    // before each line feed; text mode again on every way out.
    struct RestoreMode {
        int saved;
        ~RestoreMode()
        {
            std::fflush(stdout);
            _setmode(stdout_descriptor, saved);
        }
    } restore_mode{_setmode(stdout_descriptor, _O_BINARY)};
#endif

    action();
    std::fflush(stdout);
    return read_and_close(sink.release());
}
