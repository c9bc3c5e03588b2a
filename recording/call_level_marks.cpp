// Built with -pg into a learner's program recorded with uftrace, beside
// recording/call_level_hooks.cpp, which calls these functions: uftrace
// records each call with its arguments (recording/call_level_recording.sh
// names them), and recording/call_level_events.py reads them. They do
// nothing themselves.

extern "C" {

// The program's standard output has reached POSITION, which the call that
// starts now (the call that ends now) did not write.
__attribute__((noinline)) void call_level_output_before_call(long position)
{
    asm volatile("" : : "r"(position));
}

__attribute__((noinline)) void call_level_output_before_return(long position)
{
    asm volatile("" : : "r"(position));
}

// One call more than the recording keeps has started.
__attribute__((noinline)) void call_level_cut()
{
    asm volatile("");
}

// The program exits normally, after CALLS calls, DEPTH of them still
// running, nested at most MAX_DEPTH deep, its output at POSITION.
__attribute__((noinline)) void call_level_end(unsigned long calls, unsigned long depth,
                                              unsigned long max_depth, long position)
{
    asm volatile("" : : "r"(calls), "r"(depth), "r"(max_depth), "r"(position));
}

}  // extern "C"
