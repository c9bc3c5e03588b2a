// Locals declared without an initialiser, written later.
#include <cstdio>

// While j moves, a[low..i] holds values up to the pivot and a[i + 1..j) larger ones. For 4 1 3 2
// the pivot is 2: the loop gives 1 4 3 2, the last swap 1 2 3 4, and 1 is returned.
int partition(int* a, int low, int high) {
    int pivot = a[high];
    int i = low - 1;
    int j;
    for (j = low; j < high; j++) {
        if (a[j] <= pivot) {
            i++;
            int t;
            t = a[i];
            a[i] = a[j];
            a[j] = t;
        }
    }
    int t = a[i + 1];
    a[i + 1] = a[high];
    a[high] = t;
    return i + 1;
}

void sort(int* a, int low, int high) {
    int p;
    // low passes high when the pivot ended at an edge, leaving an empty side.
    if (low >= high) return;
    p = partition(a, low, high);
    sort(a, low, p - 1);
    sort(a, p + 1, high);
}

int main() {
    int a[] = {4, 1, 3, 2};
    int n;
    n = 4;
    sort(a, 0, n - 1);
    std::printf("%d\n", a[0]);
    return 0;
}
