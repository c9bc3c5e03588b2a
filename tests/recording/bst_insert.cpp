// A binary search tree of Node* inserted recursively, then searched: a
// fixture of the tests of --memo, which must refuse a run whose calls
// change the nodes that pointers lead to.
#include <cstdio>
#include <initializer_list>

struct Node {
    int key;
    Node* left;
    Node* right;
};

// The tree root with key added where a search for it ends; returns the
// root. Base case: an empty tree, which becomes one new node.
Node* insert(Node* root, int key)
{
    if (root == nullptr) {
        return new Node{key, nullptr, nullptr};
    }
    if (key < root->key) {
        root->left = insert(root->left, key);
    } else {
        root->right = insert(root->right, key);
    }
    return root;
}

// Whether key is in the tree root. Base case: an empty tree.
bool contains(const Node* root, int key)
{
    if (root == nullptr) {
        return false;
    }
    if (key == root->key) {
        return true;
    }
    return contains(key < root->key ? root->left : root->right, key);
}

int main()
{
    Node* root = nullptr;
    for (int key : {4, 2, 6, 2, 5}) {
        root = insert(root, key);
    }
    std::printf("%d %d\n", contains(root, 5), contains(root, 3));
}
