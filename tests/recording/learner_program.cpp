// A learner's own program for tests/recording/source_recording_test.sh, which traces
// it with tools/trace_calls.sh --source: short recursions over each kind of
// value a listing shows, two functions that call each other, and one that
// writes. It is not built with the project.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Point {
    int x;
    double y;
};

// x to the power n; power(x, 0), the call that makes no further call,
// returns a floating-point 1.
double power(double x, int n)
{
    if (n == 0) {
        return 1.0;
    }
    return x * power(x, n - 1);
}

// x halved `times` times, in single precision.
float halve(float x, int times)
{
    if (times == 0) {
        return x;
    }
    return halve(x / 2, times - 1);
}

// How often `c` occurs in the C string `text`.
int count(const char* text, char c)
{
    if (*text == '\0') {
        return 0;
    }
    return (*text == c ? 1 : 0) + count(text + 1, c);
}

// Whether `text` reads the same backwards.
bool is_palindrome(const std::string& text)
{
    if (text.size() < 2) {
        return true;
    }
    return text.front() == text.back() && is_palindrome(text.substr(1, text.size() - 2));
}

// The sum of values[from] and the values after it.
long sum(const std::vector<int>& values, std::size_t from)
{
    if (from == values.size()) {
        return 0;
    }
    return values[from] + sum(values, from + 1);
}

// The number of decimal digits of `value`.
int digits(std::uint8_t value)
{
    if (value < 10) {
        return 1;
    }
    return 1 + digits(static_cast<std::uint8_t>(value / 10));
}

bool is_odd(unsigned n);

bool is_even(unsigned n)
{
    return n == 0 ? true : is_odd(n - 1);
}

bool is_odd(unsigned n)
{
    return n == 0 ? false : is_even(n - 1);
}

// Writes n, n - 1, ..., 1 and then go!, or GO! when `loud`.
void count_down(int n, bool loud)
{
    if (n == 0) {
        std::puts(loud ? "GO!" : "go!");
        return;
    }
    std::printf("%d ", n);
    count_down(n - 1, loud);
}

// The point moved by `by`; `note` is not read.
Point moved(Point point, int by, const int* note)
{
    return {point.x + by, point.y + by + (note == nullptr ? 0 : *note)};
}

int main()
{
    const double squared = power(2.0, 2);
    const float eighth = halve(0.3F, 2);
    std::printf("%g %g\n", squared, static_cast<double>(eighth));
    std::printf("%d\n", count("a\"\n", '"'));
    const bool palindrome = is_palindrome("aba");
    const bool even = is_even(3);
    std::printf("%d %d\n", palindrome ? 1 : 0, even ? 1 : 0);
    const long total = sum({3, -1, 4}, 1);
    std::printf("%ld %d\n", total, digits(200));
    std::printf("%d\n", moved({1, 0.5}, 2, nullptr).x);
    count_down(2, true);
    return 0;
}
