// A class template binary search tree: its member functions and its
// nodes' constructors call each other.
#include <cstdio>

template <typename T>
struct node {
    T key;
    node* left;
    node* right;
    node(T k) : key(k), left(nullptr), right(nullptr) {}
};

template <typename T>
class tree {
public:
    tree() : root(nullptr) {}
    // insert returns the root of the subtree it was given, so assigning it back also covers the
    // first key, when root is still null.
    void add(T key) { root = insert(root, key); }
    int height() const { return height_of(root); }

private:
    node<T>* insert(node<T>* at, T key) {
        if (at == nullptr) return new node<T>(key);
        // Only < is asked of T, and a key equal to at->key goes right.
        if (key < at->key)
            at->left = insert(at->left, key);
        else
            at->right = insert(at->right, key);
        return at;
    }
    int height_of(const node<T>* at) const {
        if (at == nullptr) return 0;
        int l = height_of(at->left);
        int r = height_of(at->right);
        return 1 + (l > r ? l : r);
    }
    node<T>* root;
};

int main() {
    tree<int> t;
    // 2 and 8 go below 5, and 1 below 2, so the height is 3.
    int keys[] = {5, 2, 8, 1};
    for (int k : keys) t.add(k);
    std::printf("%d\n", t.height());
    return 0;
}
