// The permutations of 1 to 3 by backtracking, pushing and popping one
// shared partial answer: a fixture of the tests that check the recorder's
// frames against gdb's own.
#include <cstddef>
#include <cstdio>
#include <vector>

// Counts in found the arrangements of 1 to n that start with chosen, the
// values marked in used. Base case: all n values are chosen. Precondition:
// used has n + 1 flags.
void permute(std::vector<int>& chosen, std::vector<bool>& used, std::size_t n, int& found)
{
    if (chosen.size() == n) {
        found++;
        return;
    }
    for (std::size_t value = 1; value <= n; value++) {
        if (!used[value]) {
            used[value] = true;
            chosen.push_back(static_cast<int>(value));
            permute(chosen, used, n, found);
            chosen.pop_back();
            used[value] = false;
        }
    }
}

int main()
{
    std::vector<int> chosen;
    std::vector<bool> used(4, false);
    int found = 0;
    permute(chosen, used, 3, found);
    std::printf("%d\n", found);
}
