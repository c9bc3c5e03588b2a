// Functions written on one line, an early return; and a closing brace.
#include <cstdio>

int twice(int x) { return 2 * x; }

struct counter {
    int count = 0;
    int get() const { return count; }
    void bump() { count++; }
};

void count_down(counter& c, int n) {
    if (n == 0) {
        return;
    }
    c.bump();
    count_down(c, n - 1);
}

int power(int n) { if (n == 0) return 1; return twice(power(n - 1)); }

int main() {
    counter c;
    count_down(c, 3);
    std::printf("%d %d\n", c.get(), power(3));
    return 0;
}
