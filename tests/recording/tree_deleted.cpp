// A tree of Node* deleted as courses teach it, children first, then used
// again: a fixture of the tests that check the recorder's frames against
// gdb's own. While a node waits for its children to be deleted, its
// pointers to them dangle, and so does main's root until it is set to
// nullptr; the node made afterwards may take the memory of one deleted.
#include <cstdio>
#include <initializer_list>

struct Node {
    int key;
    Node* left;
    Node* right;
};

// The tree root with key added where a search for it ends. Base case: an
// empty tree, which becomes one new node.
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

// Deletes every node of the tree root. Base case: an empty tree.
void destroy(Node* root)
{
    if (root == nullptr) {
        return;
    }
    destroy(root->left);
    destroy(root->right);
    delete root;
}

int main()
{
    Node* root = nullptr;
    for (int key : {5, 3, 8}) {
        root = insert(root, key);
    }
    destroy(root);
    root = nullptr;
    root = insert(root, 4);
    std::printf("%d\n", root->key);
    destroy(root);
}
