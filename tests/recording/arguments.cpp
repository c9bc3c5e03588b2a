// main's arguments and texts through const char*.
#include <cstdio>

int length(const char* s) {
    if (*s == '\0') return 0;
    return 1 + length(s + 1);
}

int main(int argc, char** argv) {
    const char* word = "tree";
    int n = length(word);
    for (int i = 1; i < argc; i++) n += length(argv[i]);
    std::printf("%d\n", n);
    return 0;
}
