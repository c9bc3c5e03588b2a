#pragma once

#include <string>
#include <vector>

// What a program under test gets as standard input.
enum class Input {
    null_device,  // the null device: reading gives end of file at once
    open_pipe,    // a pipe whose writer stays open and never writes
    terminal,     // a pseudo-terminal that nobody types into
};

// Where its standard output goes.
enum class Output {
    file,         // a temporary file, read back afterwards
    full_device,  // a device on which every write fails for want of space
    closed,       // no standard output at all
};

struct ProcessResult {
    int exit_status = -1;  // -1 when the program did not run or end normally
    std::string out;
    std::string err;
};

struct ProcessSetup {
    std::vector<std::string> arguments;  // after the program's name
    char** environment = nullptr;        // null: the test's own environment
    Input input = Input::null_device;
    Output output = Output::file;
};

// Why this platform cannot set up `input` or `output`, or null when it can.
const char* unsupported_reason(Input input);
const char* unsupported_reason(Output output);

// Runs `program` as a separate process set up as `setup` says, waits for it,
// and returns its exit status and everything it wrote on standard output and
// standard error, byte for byte. Reports a test failure when the program
// cannot be started or does not end normally.
ProcessResult run_program(const std::string& program, const ProcessSetup& setup);
