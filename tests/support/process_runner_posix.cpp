// Runs a program under test with posix_spawn, on POSIX systems.

#include "file_contents.hpp"
#include "full_device.hpp"
#include "owned_file.hpp"
#include "process_runner.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace {

// A file descriptor that is closed when it goes out of scope; -1 holds none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : descriptor_(descriptor)
    {
    }
    ~Descriptor()
    {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    // Leaves -1 in the source, so that only one object closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1))
    {
    }
    // The descriptor held before passes to the source, whose destructor closes it.
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    [[nodiscard]] int get() const
    {
        return descriptor_;
    }

private:
    int descriptor_ = -1;
};

// What the child gets as standard input, and what the parent must keep open
// until the child has ended: the write end of a pipe that never delivers
// data, or the master side of a terminal.
struct ChildInput {
    Descriptor child;  // holds none when it cannot be set up
    Descriptor kept;
};

ChildInput open_input(Input input)
{
    ChildInput opened;
    switch (input) {
    case Input::null_device:
        opened.child = Descriptor(open("/dev/null", O_RDONLY));
        break;
    case Input::open_pipe: {
        int ends[2];
        // If pipe fails, child stays empty, and run_program reports that as a failed setup.
        if (pipe(ends) == 0) {
            opened.child = Descriptor(ends[0]);
            opened.kept = Descriptor(ends[1]);
        }
        break;
    }
    case Input::terminal: {
        // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
        opened.kept = Descriptor(posix_openpt(O_RDWR | O_NOCTTY));
        const int master = opened.kept.get();
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            opened.child = Descriptor(open(ptsname(master), O_RDWR | O_NOCTTY));
        }
        break;
    }
    }
    return opened;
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

// Sends the child's output to temporary files, not pipes, so the child cannot block on a full pipe
// while the parent sits in waitpid. The files are read only after that wait.
ProcessResult run_program(const std::string& program, const ProcessSetup& setup)
{
    ProcessResult run;
    // Lives until the function returns, so the kept end stays open for as long as the child runs.
    const ChildInput input = open_input(setup.input);
    OwnedFile out(open_temporary_file());
    OwnedFile err(open_temporary_file());
    if (input.child.get() < 0 || out == nullptr || err == nullptr) {
        ADD_FAILURE() << "cannot set up the child's standard streams";
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions take effect in the child, in the order added, so the parent's own streams stay
    // as they are.
    posix_spawn_file_actions_adddup2(&actions, input.child.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(err.get()), STDERR_FILENO);
    switch (setup.output) {
    case Output::file:
        posix_spawn_file_actions_adddup2(&actions, fileno(out.get()), STDOUT_FILENO);
        break;
    case Output::full_device:
        // full_device() is null on a system without /dev/full, so callers must ask
        // unsupported_reason first.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, full_device(), O_WRONLY, 0);
        break;
    case Output::closed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    }

    // argv points into these strings, so the vector must not change once the pointers are taken.
    // Arguments fibonacci and 4 give three strings here and four pointers in argv, the last one
    // null.
    std::vector<std::string> owned = {program};
    owned.insert(owned.end(), setup.arguments.begin(), setup.arguments.end());
    std::vector<char*> argv;
    argv.reserve(owned.size() + 1);
    for (std::string& argument : owned) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    // The error number is the return value, and program is taken as a path, without a search
    // through PATH.
    const int spawn_error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(),
                                        setup.environment != nullptr ? setup.environment : environ);
    posix_spawn_file_actions_destroy(&actions);
    int wait_status = 0;
    // A child ended by a signal, as after a crash, fails WIFEXITED, and exit_status keeps its -1.
    if (spawn_error != 0) {
        ADD_FAILURE() << "cannot start " << program;
    } else if (waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) {
        ADD_FAILURE() << "the program did not exit normally (wait status " << wait_status << ")";
    } else {
        run.exit_status = WEXITSTATUS(wait_status);
    }

    // release() gives up ownership because read_and_close closes the stream itself. When standard
    // output was closed or went to the full device, this file is empty and so is run.out.
    run.out = read_and_close(out.release());
    run.err = read_and_close(err.release());
    return run;
}
