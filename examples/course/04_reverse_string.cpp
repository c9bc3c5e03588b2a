// Reverses a string in place: swaps its two ends, then reverses what is
// between them.
#include <cstdio>
#include <cstring>
#include <utility>

// Reverses text[first..last].
// Base case: one letter or none is left (first >= last), nothing to swap.
// Recursive step: swap the letters at first and last, then reverse between.
void reverse(char text[], int first, int last) {
    if (first >= last) return;
    std::swap(text[first], text[last]);
    reverse(text, first + 1, last - 1);
}

int main() {
    char text[] = "recursion";
    reverse(text, 0, static_cast<int>(std::strlen(text)) - 1);
    std::printf("%s\n", text);
}
