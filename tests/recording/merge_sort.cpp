// Merge sort of a vector in place, with the usual early return: a fixture
// of the tests that check the recorder's frames against gdb's own
// (tests/recording/frame_recording_test.sh, tests/frame_page_test.py).
#include <cstddef>
#include <cstdio>
#include <vector>

// Merges the sorted runs a[lo..mid) and a[mid..hi) into one sorted run in
// place, through the vector tmp. Precondition: lo <= mid <= hi <= a.size().
void merge(std::vector<int>& a, std::size_t lo, std::size_t mid, std::size_t hi)
{
    std::vector<int> tmp;
    std::size_t i = lo;
    std::size_t j = mid;
    while (i < mid && j < hi) {
        if (a[i] <= a[j]) {
            tmp.push_back(a[i++]);
        } else {
            tmp.push_back(a[j++]);
        }
    }
    while (i < mid) {
        tmp.push_back(a[i++]);
    }
    while (j < hi) {
        tmp.push_back(a[j++]);
    }
    for (std::size_t k = 0; k < hi - lo; k++) {
        a[lo + k] = tmp[k];
    }
}

// Sorts a[lo..hi). Base case: at most one element, already sorted.
// Precondition: lo <= hi <= a.size().
// The early return stands on the line of its condition, as learners often
// write it (clang-format would break that line).
// clang-format off
void merge_sort(std::vector<int>& a, std::size_t lo, std::size_t hi)
{
    if (hi - lo <= 1) return;
    std::size_t mid = (lo + hi) / 2;
    merge_sort(a, lo, mid);
    merge_sort(a, mid, hi);
    merge(a, lo, mid, hi);
}
// clang-format on

int main()
{
    std::vector<int> a = {5, 2, 9, 1, 7, 3};
    merge_sort(a, 0, a.size());
    for (int x : a) {
        std::printf("%d ", x);
    }
    std::printf("\n");
}
