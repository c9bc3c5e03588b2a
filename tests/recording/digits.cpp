// Collects the decimal digits of a number, most significant first, by
// pushing each into a vector the caller owns, passed by reference: a
// fixture of the tests that refuse to remember its results (its calls
// change more than their own variables).
#include <cstdio>
#include <vector>

// Appends the decimal digits of n to digits, most significant first. Base
// case: a single digit. Precondition: n >= 0.
void collect_digits(int n, std::vector<int>& digits)
{
    if (n >= 10) {
        collect_digits(n / 10, digits);
    }
    digits.push_back(n % 10);
}

int main()
{
    std::vector<int> digits;
    collect_digits(407, digits);
    for (int digit : digits) {
        std::printf("%d", digit);
    }
    std::printf("\n");
}
