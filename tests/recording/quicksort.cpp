// An in-place quicksort of the elements lo to hi - 1 (Lomuto's partition,
// the last element the pivot): a fixture of the tests that check the
// recorder's frames against gdb's own.
#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

// Puts the elements of a[lo..hi) below the pivot a[hi - 1] before it and
// the others after it; returns where the pivot ends. Precondition: lo < hi.
std::size_t partition(std::vector<int>& a, std::size_t lo, std::size_t hi)
{
    int pivot = a[hi - 1];
    std::size_t i = lo;
    for (std::size_t j = lo; j + 1 < hi; j++) {
        if (a[j] < pivot) {
            std::swap(a[i], a[j]);
            i++;
        }
    }
    std::swap(a[i], a[hi - 1]);
    return i;
}

// Sorts a[lo..hi). Base case: fewer than two elements. Precondition:
// lo <= hi <= a.size().
void quicksort(std::vector<int>& a, std::size_t lo, std::size_t hi)
{
    if (hi - lo < 2) {
        return;
    }
    std::size_t p = partition(a, lo, hi);
    quicksort(a, lo, p);
    quicksort(a, p + 1, hi);
}

int main()
{
    std::vector<int> a = {4, 8, 1, 6, 3, 7, 2};
    quicksort(a, 0, a.size());
    for (int x : a) {
        std::printf("%d ", x);
    }
    std::printf("\n");
}
