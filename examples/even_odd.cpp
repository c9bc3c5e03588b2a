// Mutual recursion: is_even and is_odd each answer by asking the other about
// the number one smaller, until one of them is asked about 0. Writes whether
// N is even or odd.
//
// Usage: recursion_even_odd N   (N from 0 to 10000)
// Arguments: 7

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* program_name = "recursion_even_odd";
// One nested call per unit of N.
constexpr std::int32_t max_number = 10000;

bool is_odd(std::uint32_t n);

// Whether n is even: 0 is, and any other n is when n - 1 is odd.
// Base case: n is 0; the answer is true.
bool is_even(std::uint32_t n)
{
    if (n == 0) {
        return true;
    }
    return is_odd(n - 1);
}

// Whether n is odd: 0 is not, and any other n is when n - 1 is even.
// Base case: n is 0; the answer is false.
bool is_odd(std::uint32_t n)
{
    if (n == 0) {
        return false;
    }
    return is_even(n - 1);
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
    const bool even = is_even(static_cast<std::uint32_t>(number));
    std::printf("%d is %s\n", number, even ? "even" : "odd");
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
