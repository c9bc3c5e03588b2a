// Built into a learner's program when recording/call_level_recording.sh
// records its calls with uftrace, with the learner's file compiled by g++
// -pg (whose calls of mcount uftrace's libmcount follows, reading each
// call's arguments and result) and -finstrument-functions (which calls the
// hooks below at the start and end of each of its functions). The hooks
// count the calls of the learner's own functions and tell uftrace, through
// the functions of recording/call_level_marks.cpp (built with -pg, so that
// uftrace records their calls and arguments):
//   - where the program's standard output stands as a call starts and as
//     it ends, whenever it has grown since the hooks last looked, so that
//     what the program wrote falls among the calls;
//   - when one call more than the recording keeps starts: uftrace stops
//     recording there (a trigger on call_level_cut), and the hooks go on
//     counting;
//   - the counts as the program exits (call_level_end, a trigger that
//     records again).
// A recursion that takes more stack than the program may use ends the
// program at once, with no end told: the recording is then made in gdb.
//
// recording/call_level_plan.py writes the entry addresses of the learner's
// functions, how many calls to record and the stack limit into the program
// file before it runs. The hooks and everything they call are left
// uninstrumented.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#define NOT_INSTRUMENTED __attribute__((no_instrument_function))
#define KEPT __attribute__((used))

extern "C" {

void call_level_output_before_call(long position);
void call_level_output_before_return(long position);
void call_level_cut();
void call_level_end(unsigned long calls, unsigned long depth, unsigned long max_depth,
                    long position);

// Written into the program file by the plan; the values here keep them in
// the file's data, and match no function.
constexpr std::size_t call_level_capacity = 4096;
KEPT std::uintptr_t call_level_functions[call_level_capacity] = {1};
KEPT std::uint64_t call_level_function_count = 1;
KEPT std::uint64_t call_level_max_calls = 1;
KEPT std::uint64_t call_level_stack_limit = ~std::uint64_t{0};

static std::uint64_t calls = 0;
static std::uint64_t depth = 0;
static std::uint64_t max_depth = 0;
static std::uintptr_t stack_base = 0;
static long told_position = 0;

NOT_INSTRUMENTED static bool is_counted(const void* function)
{
    const auto address = reinterpret_cast<std::uintptr_t>(function);
    std::size_t low = 0;
    std::size_t high = call_level_function_count;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (call_level_functions[mid] == address) {
            return true;
        }
        if (call_level_functions[mid] < address) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return false;
}

// The standard output as the program started, kept open (on a high
// descriptor, closed on exec) where the program's own closing of it does
// not reach: it shares its place in the file.
static int output = -1;

// Where the standard output stands, or -1 where it cannot be told.
NOT_INSTRUMENTED static long output_position()
{
    return static_cast<long>(lseek(output, 0, SEEK_CUR));
}

NOT_INSTRUMENTED void __cyg_profile_func_enter(void* function, void* /*call_site*/)
{
    if (!is_counted(function)) {
        return;
    }
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (depth == 0) {
        stack_base = frame;
    }
    ++calls;
    ++depth;
    if (depth > max_depth) {
        max_depth = depth;
    }
    if (calls <= call_level_max_calls + 1) {
        // What the program wrote before this call, the one too many
        // included: the recording keeps what came before it.
        const long position = output_position();
        if (position != told_position) {
            told_position = position;
            call_level_output_before_call(position);
        }
    }
    if (calls == call_level_max_calls + 1) {
        call_level_cut();
    }
    if (stack_base - frame > call_level_stack_limit) {
        std::_Exit(134);
    }
}

NOT_INSTRUMENTED void __cyg_profile_func_exit(void* function, void* /*call_site*/)
{
    if (!is_counted(function) || depth == 0) {
        return;
    }
    --depth;
    if (calls <= call_level_max_calls) {
        const long position = output_position();
        if (position != told_position) {
            told_position = position;
            call_level_output_before_return(position);
        }
    }
}

NOT_INSTRUMENTED static void tell_the_end()
{
    call_level_end(calls, depth, max_depth, output_position());
}

}  // extern "C"

// Output written through the C standard streams (and C++ streams, which are
// tied to them) reaches the standard output the moment it is written, so
// that the hooks see where each write falls. The end is told after every
// other function registered to run at exit.
NOT_INSTRUMENTED __attribute__((constructor(101))) static void set_up()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    output = fcntl(1, F_DUPFD_CLOEXEC, 200);
    if (output < 0) {
        output = fcntl(1, F_DUPFD_CLOEXEC, 3);
    }
    std::atexit(tell_the_end);
}
