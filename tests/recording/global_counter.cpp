// A void function that counts its calls in a global: a fixture of the
// tests that check the recorder's frames against gdb's own, and of those
// that refuse to remember its results (it is not pure).
#include <cstdio>

int total = 0;

// Counts its calls in total: one, then the calls of n - 1 and n - 2. Base
// case: n below 2.
void visit(int n)
{
    total++;
    if (n < 2) {
        return;
    }
    visit(n - 1);
    visit(n - 2);
}

int main()
{
    visit(4);
    std::printf("%d\n", total);
}
