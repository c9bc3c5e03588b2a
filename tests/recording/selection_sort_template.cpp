// A recursive selection sort as a template over T* arr.
#include <cstddef>
#include <cstdio>

// The index of the smallest element of arr[from..n), found by comparing arr[from] with the
// smallest of the rest. Precondition: from < n, since the base case is met only on the way up to n
// - 1.
template <typename T>
std::size_t min_index(T* arr, std::size_t from, std::size_t n) {
    if (from + 1 == n) return from;
    std::size_t rest = min_index(arr, from + 1, n);
    // On a tie the earlier index wins.
    return arr[rest] < arr[from] ? rest : from;
}

template <typename T>
void selection_sort(T* arr, std::size_t from, std::size_t n) {
    // Also covers an empty array, which min_index cannot take.
    if (from + 1 >= n) return;
    std::size_t min_element_idx = min_index(arr, from, n);
    T t = arr[from];
    arr[from] = arr[min_element_idx];
    arr[min_element_idx] = t;
    selection_sort(arr, from + 1, n);
}

int main() {
    float values[] = {2.5f, -1.0f, 7.25f, 0.5f};
    selection_sort(values, 0, 4);
    long long big[] = {30000000000LL, -5LL, 12LL};
    selection_sort(big, 0, 3);
    unsigned small[] = {3u, 1u, 2u};
    selection_sort(small, 0, 3);
    std::printf("%g %lld %u\n", values[0], big[0], small[0]);
    return 0;
}
