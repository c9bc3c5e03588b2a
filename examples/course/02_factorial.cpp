// Factorial: n! = n * (n - 1) * ... * 2 * 1.
#include <cstdio>

// Base case: 0! is 1.
// Recursive step: n! is n times (n - 1)!.
long factorial(int n) {
    if (n == 0) return 1;
    return n * factorial(n - 1);
}

int main() {
    std::printf("5! = %ld\n", factorial(5));
}
