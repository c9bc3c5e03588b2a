// Quicksort: puts the numbers smaller than a pivot before it and the others
// after it, then sorts each side the same way.
#include <cstdio>
#include <utility>

// Sorts values[low..high].
// Base case: one number or none (low >= high) is sorted already.
// Recursive step: partition around the last number, then sort each side of it.
void quicksort(int values[], int low, int high) {
    if (low >= high) return;
    int pivot = values[high], place = low;
    for (int i = low; i < high; i++)
        if (values[i] < pivot) std::swap(values[i], values[place++]);
    std::swap(values[place], values[high]);
    quicksort(values, low, place - 1);
    quicksort(values, place + 1, high);
}

int main() {
    int values[] = {5, 2, 9, 1, 5, 6, 3};
    quicksort(values, 0, 6);
    for (int value : values) std::printf("%d ", value);
    std::printf("\n");
}
