/* Blocks from malloc, calloc and realloc, filled by recursions through
   pointers into them. */
#include <stdio.h>
#include <stdlib.h>

void fill(int *a, int from, int n) {
    if (from > n) return;
    a[from] = from * from;
    fill(a, from + 1, n);
}

double total(const double *d, int n) {
    if (n == 0) return 0.0;
    return d[n - 1] + total(d, n - 1);
}

int main(void) {
    int *a = malloc(6 * sizeof *a);
    fill(a, 1, 5);
    double *d = calloc(3, sizeof *d);
    d[1] = 1.5;
    printf("%g\n", total(d, 3));
    a = realloc(a, 8 * sizeof *a);
    fill(a, 6, 7);
    printf("%d %d\n", a[5], a[7]);
    free(a);
    free(d);
    return 0;
}
