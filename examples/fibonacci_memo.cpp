// Memoisation: fibonacci as the demonstration computes it, f(0) = f(1) = 1
// and f(n) = f(n - 1) + f(n - 2), but each value, once computed, is kept in a
// table that every call shares, so that asking for it again costs one call
// and no more. f(n) then takes 2n - 1 calls (n from 1) where the plain
// recursion takes 2 f(n) - 1. Writes f(N).
//
// Usage: recursion_fibonacci_memo N   (N from 0 to 91)
// Arguments: 8

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr const char* program_name = "recursion_fibonacci_memo";
// f(91) is the largest that fits in 64 bits.
constexpr std::int32_t max_number = 91;

// f(n), with f(0) = f(1) = 1. known[i] holds f(i) once a call has computed
// it, 0 until then.
// Base cases: n is 0 or 1 (the answer is 1), or f(n) is known already.
// Precondition: 0 <= n < known.size().
std::int64_t fibonacci(std::int32_t n, std::vector<std::int64_t>& known)
{
    if (n < 2) {
        return 1;
    }
    std::int64_t& answer = known[static_cast<std::size_t>(n)];
    if (answer == 0) {
        answer = fibonacci(n - 1, known) + fibonacci(n - 2, known);
    }
    return answer;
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
    std::vector<std::int64_t> known(static_cast<std::size_t>(number) + 1, 0);
    const std::int64_t answer = fibonacci(number, known);
    std::printf("f(%d) = %" PRId64 "\n", number, answer);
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
