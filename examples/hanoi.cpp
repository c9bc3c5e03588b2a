// Towers of Hanoi: moves a tower of N disks from peg A to peg C, one disk at
// a time and never a larger disk onto a smaller one, with peg B to help,
// writes each move, and then their number, 2^N - 1.
//
// Usage: recursion_hanoi N   (N from 0 to 20)
// Arguments: 3

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

constexpr const char* program_name = "recursion_hanoi";
constexpr std::int32_t max_disks = 20;

// Moves the top n disks from peg `from` to peg `to`: the n - 1 smaller ones
// out of the way onto `via`, the largest to `to`, then the smaller ones from
// `via` onto it. Writes each move and returns how many it made, 2^n - 1.
// Base case: n is 0; there is nothing to move.
// Precondition: 0 <= n <= 32 (2^n - 1 fits in 32 bits), and the top n
// disks of `from` are smaller than any disk on `to` and `via`.
std::uint32_t move_tower(std::int32_t n, char from, char to, char via)
{
    if (n == 0) {
        return 0;
    }
    const std::uint32_t before = move_tower(n - 1, from, via, to);
    std::printf("move disk %d from %c to %c\n", n, from, to);
    const std::uint32_t after = move_tower(n - 1, via, to, from);
    return before + 1 + after;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The one argument as a whole decimal number, or -1 if it is none.
    std::int32_t disks = -1;
    if (argc == 2) {
        const char* end = argv[1] + std::strlen(argv[1]);
        const auto [stop, problem] = std::from_chars(argv[1], end, disks);
        if (problem != std::errc() || stop != end) {
            disks = -1;
        }
    }
    if (disks < 0 || disks > max_disks) {
        std::fprintf(stderr, "%s: expects one argument, the number of disks, from 0 to %d\n",
                     program_name, max_disks);
        return 2;
    }
    const std::uint32_t moves = move_tower(disks, 'A', 'C', 'B');
    std::printf("%u %s = 2^%d - 1\n", moves, moves == 1 ? "move" : "moves", disks);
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
