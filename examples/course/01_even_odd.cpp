// Mutual recursion: is_even and is_odd call each other, each time with n - 1,
// until n reaches 0.
#include <cstdio>

bool is_odd(int n);

// Base case: 0 is even. Recursive step: n is even when n - 1 is odd.
bool is_even(int n) {
    if (n == 0) return true;
    return is_odd(n - 1);
}

// Base case: 0 is not odd. Recursive step: n is odd when n - 1 is even.
bool is_odd(int n) {
    if (n == 0) return false;
    return is_even(n - 1);
}

int main() {
    std::printf("7 is %s\n", is_odd(7) ? "odd" : "even");
}
