// The sum of an array: its last number plus the sum of the numbers before it.
#include <cstdio>

// The sum of the first n numbers of values.
// Base case: no number (n is 0), and the sum is 0.
// Recursive step: the last of the n numbers plus the sum of the first n - 1.
int sum(const int values[], int n) {
    if (n == 0) return 0;
    return values[n - 1] + sum(values, n - 1);
}

int main() {
    int values[] = {3, 1, 4, 1, 5, 9, 2, 6};
    std::printf("sum = %d\n", sum(values, 8));
}
