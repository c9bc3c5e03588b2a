// Recursions that end in a crash, the first argument choosing which: 1
// follows a null pointer reached through a field, 2 divides by zero, 3
// fails an assert, 4 reads far past an array, 5 follows a null pointer in
// main, 6 copies a text over its frame, where its call returns to. A
// fixture of tests/recording/crash_recording_test.sh.
#include <cassert>
#include <cstdlib>
#include <cstring>

struct Node {
    int key;
    Node* left;
    Node* right;
};

// The key of the left child, after d calls more: there is none.
int left_key(const Node* root, int d)
{
    if (d == 0) {
        return root->left->key;
    }
    return left_key(root, d - 1);
}

// Divides a by b, b - 1, ... down to 0.
int divide(int a, int b)
{
    if (b == 0) {
        return a / b;
    }
    return divide(a, b - 1);
}

// Asserts that n is positive, all the way down.
int checked(int n)
{
    assert(n > 0);
    return checked(n - 1);
}

// Reads an element far past the end of the array p points into.
int far(const int* p, int n)
{
    if (n == 0) {
        return p[100000000];
    }
    return far(p, n - 1);
}

// Copies a text too long for its array after d calls more: the copy
// writes over where the call returns to.
void overwrite(const char* text, int d)
{
    char cells[8];
    if (d == 0) {
        std::memcpy(cells, text, std::strlen(text) + 1);
        return;
    }
    overwrite(text, d - 1);
}

int main(int argc, char** argv)
{
    const Node leaf{2, nullptr, nullptr};
    const int values[4] = {1, 2, 3, 4};
    switch (argc > 1 ? std::atoi(argv[1]) : 0) {
    case 1:
        return left_key(&leaf, 2);
    case 2:
        return divide(7, 2);
    case 3:
        return checked(2);
    case 6:
        overwrite("a text much longer than eight bytes, over the frame", 2);
        return 0;
    case 5: {
        const Node* missing = nullptr;
        return missing->key;
    }
    default:
        return far(values, 1);
    }
}
