// Sorts main's vectors and a char array through pointers: the waiting
// frames must show each change.
#include <cstdio>
#include <vector>

void swap_at(std::vector<double>* v, int i, int j) {
    double t = (*v)[i];
    (*v)[i] = (*v)[j];
    (*v)[j] = t;
}

// Both bounds are inclusive, and values equal to the pivot stay on its right. For 3 -1 4.5 0 2 the
// pivot is 2: the loop gives -1 0 4.5 3 2, the last swap -1 0 2 3 4.5, and 2 is returned.
int partition(std::vector<double>* v, int low, int high) {
    double pivot = (*v)[high];
    int i = low - 1;
    for (int j = low; j < high; j++) {
        if ((*v)[j] < pivot) {
            i++;
            swap_at(v, i, j);
        }
    }
    swap_at(v, i + 1, high);
    return i + 1;
}

void quicksort(std::vector<double>* v, int low, int high) {
    if (low >= high) return;
    int p = partition(v, low, high);
    quicksort(v, low, p - 1);
    quicksort(v, p + 1, high);
}

// One pass carries the largest of the first n elements to index n - 1, so the next call can leave
// it out. Precondition: n >= 1.
void bubble(std::vector<int>* v, int n) {
    if (n == 1) return;
    for (int i = 0; i + 1 < n; i++)
        if ((*v)[i] > (*v)[i + 1]) std::swap((*v)[i], (*v)[i + 1]);
    bubble(v, n - 1);
}

void reverse_text(char* s, int low, int high) {
    if (low >= high) return;
    char t = s[low];
    s[low] = s[high];
    s[high] = t;
    reverse_text(s, low + 1, high - 1);
}

int main() {
    std::vector<double> arr = {3.0, -1.0, 4.5, 0.0, 2.0};
    quicksort(&arr, 0, 4);
    std::vector<int> numbers = {4, 3, 1, 2};
    bubble(&numbers, 4);
    char letters[] = "abcd";
    // The bounds are inclusive: 3 is the index of 'd', so the terminator stays in place.
    reverse_text(letters, 0, 3);
    std::printf("%g %d %c\n", arr[0], numbers[0], letters[0]);
    return 0;
}
