// Static locals in main and in a recursive function.
#include <cstdio>

int depth(int n) {
    static int deepest = 0;
    if (n > deepest) deepest = n;
    if (n == 3) return deepest;
    return depth(n + 1);
}

int main() {
    static int runs = 0;
    runs++;
    int d = depth(0);
    runs++;
    std::printf("%d %d\n", d, runs);
    return 0;
}
