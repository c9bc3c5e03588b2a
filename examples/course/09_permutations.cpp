// Permutations: writes every order of the letters of a word, by backtracking.
#include <cstdio>
#include <utility>

// Writes every order of word[first..length), word[0..first) staying as it is.
// Base case: first is at the end, and the word is one order: write it.
// Recursive step: put each letter in turn at first, order the rest, swap back.
void permute(char word[], int first, int length) {
    if (first == length) {
        std::printf("%s\n", word);
        return;
    }
    for (int i = first; i < length; i++) {
        std::swap(word[first], word[i]);
        permute(word, first + 1, length);
        std::swap(word[first], word[i]);
    }
}

int main() {
    char word[] = "abc";
    permute(word, 0, 3);
}
