// A pure fibonacci: a fixture of the tests of --memo, whose repeated calls
// are answered from memory.
#include <cstdio>

long long fibonacci(int n)
{
    if (n < 2) {
        return n;
    }
    return fibonacci(n - 1) + fibonacci(n - 2);
}

int main()
{
    std::printf("%lld\n", fibonacci(8));
}
