// Arrays from new[], filled and summed by recursions through pointers
// into them, and one that is deleted.
#include <cstdio>

void fill(long* a, int from, int n) {
    if (from == n) return;
    a[from] = 10L * from;
    fill(a, from + 1, n);
}

long sum(const long* a, int n) { return n == 0 ? 0 : a[n - 1] + sum(a, n - 1); }

int main() {
    long* a = new long[4];
    fill(a, 0, 4);
    long* tail = a + 2;
    std::printf("%ld %ld\n", sum(a, 4), sum(tail, 2));
    delete[] a;
    return 0;
}
