// Runs a program under test with posix_spawn, on POSIX systems.

#include "file_contents.hpp"
#include "full_device.hpp"
#include "process_runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Opens what the child gets as standard input. Returns the descriptors the
// parent must keep open until the child has ended: the write end of a pipe
// that never delivers data, or the master side of a terminal.
std::vector<int> open_input(Input input, int& child_input)
{
    switch (input) {
    case Input::null_device:
        child_input = open("/dev/null", O_RDONLY);
        return {child_input};
    // A read on ends[0] waits, instead of reporting end of file, for as long as some process holds
    // ends[1] open.
    case Input::open_pipe: {
        int ends[2];
        if (pipe(ends) != 0) {
            // child_input keeps the caller's -1 here, and that, not the empty vector, is what
            // run_program tests.
            return {};
        }
        child_input = ends[0];
        return {ends[0], ends[1]};
    }
    case Input::terminal: {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        // The other side can be opened by name only once grantpt and unlockpt have succeeded on
        // the master.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            return {};
        }
        child_input = open(ptsname(master), O_RDWR | O_NOCTTY);
        return {master, child_input};
    }
    }
    return {};
}

}  // namespace

const char* unsupported_reason(Input /*input*/)
{
    return nullptr;
}

const char* unsupported_reason(Output output)
{
    if (output == Output::full_device && full_device() == nullptr) {
        return "this system has no /dev/full";
    }
    return nullptr;
}

// Sets up the three streams, spawns the child, waits for it and only then collects its output.
// Temporary files take the output because a pipe that nobody reads during waitpid could fill up
// and block the child for good.
ProcessResult run_program(const std::string& program, const ProcessSetup& setup)
{
    ProcessResult run;
    int child_input = -1;
    const std::vector<int> kept_open = open_input(setup.input, child_input);
    std::FILE* out = open_temporary_file();
    std::FILE* err = open_temporary_file();
    if (child_input < 0 || out == nullptr || err == nullptr) {
        ADD_FAILURE() << "cannot set up the child's standard streams";
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child, in the order added, so this process's own descriptors 0, 1
    // and 2 stay as they are.
    posix_spawn_file_actions_adddup2(&actions, child_input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), STDERR_FILENO);
    switch (setup.output) {
    case Output::file:
        posix_spawn_file_actions_adddup2(&actions, fileno(out), STDOUT_FILENO);
        break;
    case Output::full_device:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, full_device(), O_WRONLY, 0);
        break;
    case Output::closed:
        // With no descriptor 1, the child's writes to standard output fail; `out` receives
        // nothing.
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }

    std::vector<std::string> owned = {program};
    owned.insert(owned.end(), setup.arguments.begin(), setup.arguments.end());
    // argv points into the strings of `owned`, which must therefore not change or go away before
    // posix_spawn returns.
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno, and takes `program` as a
    // path, without searching PATH.
    const int spawn_error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(),
                                        setup.environment != nullptr ? setup.environment : environ);
    posix_spawn_file_actions_destroy(&actions);
    int wait_status = 0;
    if (spawn_error != 0) {
        ADD_FAILURE() << "cannot start " << program;
    } else if (waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) {
        ADD_FAILURE() << "the program did not exit normally (wait status " << wait_status << ")";
    } else {
        // Only the low eight bits of the exit code arrive: a child that calls exit(256) shows 0.
        run.exit_status = WEXITSTATUS(wait_status);
    }

    for (const int descriptor : kept_open) {
        close(descriptor);
    }
    run.out = read_and_close(out);
    run.err = read_and_close(err);
    return run;
}
