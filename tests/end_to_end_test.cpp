// Runs the built program as a separate process and checks its standard
// output byte for byte, its exit status and its standard error.

#include "case_name.hpp"
#include "file_contents.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* program = RECURSION_DEMO_EXECUTABLE;
// The first 5 is f(4), the 6 is the length of abcdef and the last 5 is the index of key 6 in 1 to
// 7.
constexpr const char* expected_output = "abcdef\nfedcba\n5\n6\n5\n";

// The pipe and the terminal stay silent, so a program that read its input would hang on them
// instead of ending.
enum class Input { null_device, open_pipe, terminal };
enum class Output { file, full_device, closed };

struct ProcessResult {
    // Stays -1, which no test expects, when the child cannot be started or does not exit normally.
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Opens what the child gets as standard input. Returns the descriptors the
// parent must keep open until the child has ended: the write end of a pipe
// that never delivers data, or the master side of a terminal.
std::vector<int> open_input(Input input, int& child_input)
{
    switch (input) {
    case Input::null_device:
        child_input = open("/dev/null", O_RDONLY);
        return {child_input};
    case Input::open_pipe: {
        int ends[2];
        if (pipe(ends) != 0) {
            // Leaves child_input at the caller's -1, which run_program takes as the sign that the
            // set-up failed.
            return {};
        }
        child_input = ends[0];
        return {ends[0], ends[1]};
    }
    case Input::terminal: {
        // O_NOCTTY, here and below, keeps the terminal from becoming the controlling terminal of
        // the test process.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return {};
        }
        child_input = open(ptsname(master), O_RDWR | O_NOCTTY);
        return {master, child_input};
    }
    }
    return {};
}

// Runs the program with `arguments` after its name, in `environment`, with
// the given standard input and output, and collects what it did.
ProcessResult run_program(const std::vector<std::string>& arguments, char** environment,
                          Input input, Output output)
{
    ProcessResult run;
    int child_input = -1;
    const std::vector<int> kept_open = open_input(input, child_input);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (child_input < 0 || out == nullptr || err == nullptr) {
        ADD_FAILURE() << "cannot set up the child's standard streams";
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions are carried out in the child, in the order they were added; the parent's own
    // standard streams stay as they are.
    posix_spawn_file_actions_adddup2(&actions, child_input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    switch (output) {
    case Output::file:
        posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
        break;
    case Output::full_device:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Output::closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }

    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    // argv needs pointers to writable characters, so the strings are copied first. Both name and
    // owned_arguments must stay unchanged until posix_spawn returns, since argv only points into
    // them.
    std::vector<std::string> owned_arguments = arguments;
    for (std::string& argument : owned_arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawn_error =
        posix_spawn(&child, program, &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    int wait_status = 0;
    // posix_spawn returns its error number. Testing it first also keeps waitpid from being called
    // with child still 0, which would wait for any child in the process group.
    if (spawn_error != 0) {
        ADD_FAILURE() << "cannot start " << program;
    } else if (waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) {
        ADD_FAILURE() << "the program did not exit normally (wait status " << wait_status << ")";
    } else {
        run.exit_status = WEXITSTATUS(wait_status);
    }

    // child_input is among these, so it is closed here and nowhere else.
    for (const int descriptor : kept_open) {
        close(descriptor);
    }
    // The child's descriptors share their file position with out and err, so after the run it
    // stands behind the written bytes and reading has to go back to the start.
    run.out = read_from_start(out);
    run.err = read_from_start(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// posix_spawn reads an environment up to a null pointer, so this one holds no variable at all.
char* no_variables[] = {nullptr};
char locale_variable[] = "LC_ALL=C.UTF-8";
char home_variable[] = "HOME=/nonexistent";
char* odd_variables[] = {locale_variable, home_variable, nullptr};

struct SuccessCase {
    const char* name;
    std::vector<std::string> arguments;
    char** environment;  // null: the test's own environment
    Input input;
};

const SuccessCase success_cases[] = {
    {"NoArguments", {}, nullptr, Input::null_device},
    {"IgnoresArguments", {"--help", "-", "two words", ""}, nullptr, Input::null_device},
    {"EmptyEnvironment", {}, no_variables, Input::null_device},
    {"OtherEnvironment", {}, odd_variables, Input::null_device},
    {"DoesNotWaitForAnOpenPipe", {}, nullptr, Input::open_pipe},
    {"DoesNotWaitForATerminal", {}, nullptr, Input::terminal},
};

class SuccessfulRun : public testing::TestWithParam<SuccessCase> {};

TEST_P(SuccessfulRun, WritesFiveLinesAndExitsZero)
{
    const SuccessCase& c = GetParam();
    const ProcessResult run = run_program(
        c.arguments, c.environment != nullptr ? c.environment : environ, c.input, Output::file);
    EXPECT_EQ(run.out, expected_output);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Runs, SuccessfulRun, testing::ValuesIn(success_cases), CaseName());

struct FailureCase {
    const char* name;
    Output output;
    const char* reason;
};

// The reasons are the strerror texts of ENOSPC and EBADF. They reach the message because the short
// output waits in stdout's buffer until close_stream flushes it; a write that had failed earlier
// would be reported as EIO.
const FailureCase failure_cases[] = {
    {"OutputOnFullDevice", Output::full_device, "No space left on device"},
    {"OutputClosed", Output::closed, "Bad file descriptor"},
};

class UnwritableOutput : public testing::TestWithParam<FailureCase> {};

TEST_P(UnwritableOutput, ExitsOneWithOneDiagnosticLine)
{
    const FailureCase& c = GetParam();
    const ProcessResult run = run_program({}, environ, Input::null_device, c.output);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err,
              std::string("recursion_demo: cannot write standard output: ") + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Runs, UnwritableOutput, testing::ValuesIn(failure_cases), CaseName());

}  // namespace
