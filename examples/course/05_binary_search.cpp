// Binary search: finds a number in a sorted array by halving, at each call,
// the part of it left to search.
#include <cstdio>

// Where key is in sorted[low..high], or -1 if it is not there.
// Base case: the part is empty (low > high), or its middle is the key.
// Recursive step: search the half on the side of the middle where key must be.
int search(const int sorted[], int low, int high, int key) {
    if (low > high) return -1;
    int middle = (low + high) / 2;
    if (sorted[middle] == key) return middle;
    if (key < sorted[middle]) return search(sorted, low, middle - 1, key);
    return search(sorted, middle + 1, high, key);
}

int main() {
    int sorted[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29};
    std::printf("23 is at %d\n", search(sorted, 0, 9, 23));
    std::printf("4 is at %d\n", search(sorted, 0, 9, 4));
}
