// Built into a learner's program when recording/gdb_recording.sh records it,
// with the program compiled by g++ -finstrument-functions: the compiler then
// calls __cyg_profile_func_enter and __cyg_profile_func_exit at the start and
// end of every function of the learner's file. These hooks count the calls of
// the learner's own functions at full speed, however many there are, and
// call an empty function as each call starts and as it ends (also when an
// exception ends it), where the recorder (recording/source_recorder.py, in
// gdb) stops while it lists the first calls; it reads the counts at the end.
//
// The hooks and everything they call are left uninstrumented. The recorder
// writes the addresses of the learner's functions into the table below
// before the program starts, so that the hooks skip the functions that come
// from headers and main.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>

#define NOT_INSTRUMENTED __attribute__((no_instrument_function))
#define HOOK_BREAKPOINT __attribute__((no_instrument_function, noinline, used))
#define KEPT __attribute__((used))

extern "C" {

// Filled in by the recorder: the entry addresses of the functions whose
// calls count, in ascending order.
constexpr std::size_t source_recorder_capacity = 4096;
KEPT const void* source_recorder_functions[source_recorder_capacity] = {};
KEPT std::size_t source_recorder_function_count = 0;

// A recursion that never reaches its base case is stopped once its calls
// take this many bytes of stack, which the recorder sets short of the stack
// the program gets, so that where it stops depends on the program alone,
// not on its environment. No limit until then.
KEPT std::uintptr_t source_recorder_stack_limit = ~std::uintptr_t{0};

// Read by the recorder.
KEPT std::uint64_t source_recorder_calls = 0;
KEPT std::uint64_t source_recorder_depth = 0;
KEPT std::uint64_t source_recorder_max_depth = 0;
KEPT std::uintptr_t source_recorder_stack_used = 0;

// How many exceptions have been thrown and not yet caught, as the last call
// that started or ended found them: a call that ends with more of them than
// it started with is being left by an exception.
KEPT int source_recorder_exceptions = 0;

// Where the outermost call of the learner's functions has its frame.
std::uintptr_t source_recorder_stack_base = 0;

// Empty functions the recorder puts breakpoints on: a call has started, a
// call is about to return or to be left by an exception, and the calls have
// taken all the stack they may.
HOOK_BREAKPOINT void source_recorder_call_started()
{
    asm volatile("");
}

HOOK_BREAKPOINT void source_recorder_call_ending()
{
    asm volatile("");
}

HOOK_BREAKPOINT void source_recorder_stack_used_up()
{
    asm volatile("");
}

NOT_INSTRUMENTED static bool is_counted(const void* function)
{
    std::size_t low = 0;
    std::size_t high = source_recorder_function_count;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (source_recorder_functions[mid] == function) {
            return true;
        }
        if (source_recorder_functions[mid] < function) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return false;
}

NOT_INSTRUMENTED void __cyg_profile_func_enter(void* function, void* /*call_site*/)
{
    if (!is_counted(function)) {
        return;
    }
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (source_recorder_depth == 0) {
        source_recorder_stack_base = frame;
    }
    ++source_recorder_calls;
    ++source_recorder_depth;
    if (source_recorder_depth > source_recorder_max_depth) {
        source_recorder_max_depth = source_recorder_depth;
    }
    source_recorder_exceptions = std::uncaught_exceptions();
    source_recorder_call_started();
    source_recorder_stack_used = source_recorder_stack_base - frame;
    if (source_recorder_stack_used > source_recorder_stack_limit) {
        source_recorder_stack_used_up();
    }
}

NOT_INSTRUMENTED void __cyg_profile_func_exit(void* function, void* /*call_site*/)
{
    if (is_counted(function) && source_recorder_depth > 0) {
        --source_recorder_depth;
        source_recorder_exceptions = std::uncaught_exceptions();
        source_recorder_call_ending();
    }
}

}  // extern "C"

// Output written through the C standard streams (and C++ streams, which are
// tied to them) reaches the file the recorder reads the moment it is
// written, so that each write can be placed among the calls.
NOT_INSTRUMENTED __attribute__((constructor(101))) static void write_output_unbuffered()
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}
