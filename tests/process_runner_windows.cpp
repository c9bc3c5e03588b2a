// Runs a program under test with _spawnve, on Windows. The child inherits
// this process's descriptors 0, 1 and 2, so they are pointed where the
// child's standard streams must go for the length of the run.

#include "file_contents.hpp"
#include "process_runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <process.h>

namespace {

// Quotes `argument` for a Windows command line, so that the C runtime of
// the child reads it back unchanged: backslashes count as escapes only
// before a double quote, where they are doubled.
std::string quote_argument(const std::string& argument)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    quoted += '"';
    return quoted;
}

// Points descriptor `target` at `source`, or closes it when `source` is
// negative, and puts the original back when destroyed. The descriptor is in
// text mode, which the child inherits: it starts as it would from a shell.
class StandardStreamSwap {
public:
    StandardStreamSwap(int target, int source) : target_(target), saved_(_dup(target))
    {
        if (source >= 0) {
            _dup2(source, target);
            _setmode(target, _O_TEXT);
        } else {
            _close(target);
        }
    }
    ~StandardStreamSwap()
    {
        _dup2(saved_, target_);
        _close(saved_);
    }
    StandardStreamSwap(const StandardStreamSwap&) = delete;
    StandardStreamSwap& operator=(const StandardStreamSwap&) = delete;

private:
    int target_;
    int saved_;
};

}  // namespace

const char* unsupported_reason(Input input)
{
    if (input == Input::terminal) {
        return "Windows has no pseudo-terminal that a test can hand a child as standard input";
    }
    return nullptr;
}

const char* unsupported_reason(Output output)
{
    if (output == Output::full_device) {
        return "Windows has no device on which every write fails for want of space";
    }
    if (output == Output::closed) {
        return "the Windows C runtime drops without an error what a program writes to a "
               "standard stream that has no handle";
    }
    return nullptr;
}

ProcessResult run_program(const std::string& program, const ProcessSetup& setup)
{
    ProcessResult run;
    if (unsupported_reason(setup.input) != nullptr || unsupported_reason(setup.output) != nullptr) {
        ADD_FAILURE() << "this platform cannot set up the child's standard streams";
        return run;
    }
    int input = -1;
    int pipe_writer = -1;
    if (setup.input == Input::open_pipe) {
        int ends[2];
        if (_pipe(ends, 256, _O_BINARY) == 0) {
            input = ends[0];
            pipe_writer = ends[1];
        }
    } else {
        input = _open("NUL", _O_RDONLY);
    }
    std::FILE* out = open_temporary_file();
    std::FILE* err = open_temporary_file();
    if (input < 0 || out == nullptr || err == nullptr) {
        ADD_FAILURE() << "cannot set up the child's standard streams";
        return run;
    }

    std::vector<std::string> quoted = {quote_argument(program)};
    for (const std::string& argument : setup.arguments) {
        quoted.push_back(quote_argument(argument));
    }
    std::vector<const char*> argv;
    argv.reserve(quoted.size() + 1);
    for (const std::string& argument : quoted) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    std::fflush(stdout);
    std::fflush(stderr);
    intptr_t status = -1;
    {
        const StandardStreamSwap child_input(0, input);
        const StandardStreamSwap child_output(1, setup.output == Output::file ? _fileno(out) : -1);
        const StandardStreamSwap child_error(2, _fileno(err));
        status = setup.environment != nullptr
                     ? _spawnve(_P_WAIT, program.c_str(), argv.data(), setup.environment)
                     : _spawnv(_P_WAIT, program.c_str(), argv.data());
    }
    if (status == -1) {
        ADD_FAILURE() << "cannot start " << program;
    } else {
        run.exit_status = static_cast<int>(status);
    }

    _close(input);
    if (pipe_writer >= 0) {
        _close(pipe_writer);
    }
    run.out = read_from_start(out);
    run.err = read_from_start(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}
