// Merge sort: sorts each half of an array, then merges the two sorted halves.
#include <cstdio>

// Sorts values[first..last), with spare, as long, to merge into.
// Base case: one number or none (last - first < 2) is sorted already.
// Recursive step: sort each half, merge them into spare, and copy it back.
void merge_sort(int values[], int spare[], int first, int last) {
    if (last - first < 2) return;
    int middle = (first + last) / 2;
    merge_sort(values, spare, first, middle);
    merge_sort(values, spare, middle, last);
    int left = first, right = middle;
    for (int i = first; i < last; i++) {
        bool take_left = right == last || (left < middle && values[left] <= values[right]);
        spare[i] = take_left ? values[left++] : values[right++];
    }
    for (int i = first; i < last; i++) values[i] = spare[i];
}

int main() {
    int values[] = {38, 27, 43, 3, 9, 82, 10};
    int spare[7];
    merge_sort(values, spare, 0, 7);
    for (int value : values) std::printf("%d ", value);
    std::printf("\n");
}
