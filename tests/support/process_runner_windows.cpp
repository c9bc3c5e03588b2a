// Runs a program under test with CreateProcess, on Windows. The child gets
// its standard handles as a shell would hand them over, so its C runtime
// starts as it does from a shell: text mode on each stream.

#include "file_contents.hpp"
#include "owned_file.hpp"
#include "process_runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <io.h>
#include <windows.h>

namespace {

// A handle that is closed when it goes out of scope. Both null and
// INVALID_HANDLE_VALUE hold none, as Windows calls return either on failure.
class OwnedHandle {
public:
    OwnedHandle() = default;
    ~OwnedHandle()
    {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    OwnedHandle(OwnedHandle&&) = delete;
    OwnedHandle& operator=(OwnedHandle&&) = delete;

    [[nodiscard]] HANDLE get() const
    {
        return handle_;
    }
    [[nodiscard]] bool valid() const
    {
        return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
    }
    // Where a Windows call writes the handle it opens; call only while empty.
    HANDLE* receive()
    {
        return &handle_;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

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

// An environment block: each VARIABLE=value ended by a zero byte, and one
// more zero byte at the end.
std::string environment_block(char** environment)
{
    std::string block;
    for (char** variable = environment; *variable != nullptr; ++variable) {
        block += *variable;
        block += '\0';
    }
    block += '\0';
    return block;
}

// The handle under a C stream, made inheritable for the child.
HANDLE inheritable_handle(std::FILE* stream)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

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
    return nullptr;
}

ProcessResult run_program(const std::string& program, const ProcessSetup& setup)
{
    ProcessResult run;
    if (unsupported_reason(setup.input) != nullptr || unsupported_reason(setup.output) != nullptr) {
        ADD_FAILURE() << "this platform cannot set up the child's standard streams";
        return run;
    }
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle input;
    OwnedHandle pipe_writer;
    if (setup.input == Input::open_pipe) {
        if (CreatePipe(input.receive(), pipe_writer.receive(), &inherited, 0) != 0) {
            SetHandleInformation(pipe_writer.get(), HANDLE_FLAG_INHERIT, 0);
        }
    } else {
        *input.receive() = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherited, OPEN_EXISTING, 0, nullptr);
    }
    OwnedFile out(open_temporary_file());
    OwnedFile err(open_temporary_file());
    if (!input.valid() || out == nullptr || err == nullptr) {
        ADD_FAILURE() << "cannot set up the child's standard streams";
        return run;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = setup.output == Output::file ? inheritable_handle(out.get()) : nullptr;
    startup.hStdError = inheritable_handle(err.get());

    std::string command_line = quote_argument(program);
    for (const std::string& argument : setup.arguments) {
        command_line += ' ' + quote_argument(argument);
    }
    std::string environment;
    if (setup.environment != nullptr) {
        environment = environment_block(setup.environment);
    }

    PROCESS_INFORMATION child{};
    if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                       setup.environment != nullptr ? environment.data() : nullptr, nullptr,
                       &startup, &child) == 0) {
        ADD_FAILURE() << "cannot start " << program << " (error " << GetLastError() << ")";
    } else {
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD exit_code = 0;
        GetExitCodeProcess(child.hProcess, &exit_code);
        run.exit_status = static_cast<int>(exit_code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }

    run.out = read_and_close(out.release());
    run.err = read_and_close(err.release());
    return run;
}
