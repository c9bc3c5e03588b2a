// The sum of an array in C, over a block from malloc holding 1, 2, ..., 10.
#include <stdio.h>
#include <stdlib.h>

// Base case: no number is left (n is 0), and the sum is 0.
// Recursive step: the first number plus the sum of the n - 1 after it.
long sum(const int *values, int n) {
    if (n == 0) return 0;
    return values[0] + sum(values + 1, n - 1);
}

int main(void) {
    int n = 10;
    int *values = malloc(n * sizeof *values);
    if (values == NULL) return 1;
    for (int i = 0; i < n; i++) values[i] = i + 1;
    printf("sum = %ld\n", sum(values, n));
    free(values);
}
