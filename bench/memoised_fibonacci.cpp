#include "memoised_fibonacci.hpp"

#include <cstddef>
#include <vector>

namespace {

// f(n), with f(0) = f(1) = 1. known[i] holds f(i) once a call has computed
// it, 0 until then.
// Base cases: n is 0 or 1 (the answer is 1), or f(n) is known already.
// Precondition: 0 <= n < known.size().
std::int32_t fibonacci_with(std::int32_t n, std::vector<std::int32_t>& known)
{
    if (n < 2) {
        return 1;
    }
    std::int32_t& answer = known[static_cast<std::size_t>(n)];
    if (answer == 0) {
        answer = fibonacci_with(n - 1, known) + fibonacci_with(n - 2, known);
    }
    return answer;
}

}  // namespace

std::int32_t fibonacci_memoised(std::int32_t n)
{
    std::vector<std::int32_t> known(static_cast<std::size_t>(n) + 1, 0);
    return fibonacci_with(n, known);
}
