// A recursion that can miss its base case, the fault learners make most:
// counts down from N in steps of two, writing each number, and stops at 0.
// From an even N it gets there. From an odd N it steps over 0 and goes on
// (-1, -3, ...), one call deeper each time, until the stack runs out and the
// program crashes. tools/trace_calls.sh --source shows how far it got.
//
// Usage: recursion_missed_base_case N   (N from 0 to 1000)
// Arguments: 5

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* program_name = "recursion_missed_base_case";
constexpr std::int32_t max_number = 1000;

// Writes n, n - 2, n - 4, ... down to 0, one a line.
// Base case: n is 0, which is written last.
// Precondition: n is even and not negative; otherwise the calls never end.
void count_down_by_two(std::int32_t n)
{
    if (n == 0) {
        std::puts("0");
        return;
    }
    std::printf("%d\n", n);
    count_down_by_two(n - 2);
}

}  // namespace

int main(int argc, char* argv[])
{
    // The one argument as a whole decimal number, or -1 if it is none.
    std::int32_t number = -1;
    if (argc == 2) {
        const char* end = argv[1] + std::strlen(argv[1]);
        const auto [stop, problem] = std::from_chars(argv[1], end, number);
        if (problem != std::errc() || stop != end) {
            number = -1;
        }
    }
    if (number < 0 || number > max_number) {
        std::fprintf(stderr, "%s: expects one argument, a whole number from 0 to %d\n",
                     program_name, max_number);
        return 2;
    }
    count_down_by_two(number);
    // The output is right only if all of it was written: a write that
    // failed earlier leaves its error flag, closing catches a late failure.
    const bool write_failed = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 || write_failed) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name,
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}
