// Loop variables of every kind: a loop on one line, a range for over an
// array and a vector, a while loop and a loop variable that is a pointer.
#include <iostream>
#include <vector>

int F(int n) { return n < 2 ? n : F(n - 1) + F(n - 2); }

int sum_to(int n) {
    if (n == 0) return 0;
    return n + sum_to(n - 1);
}

int main() {
    for (int i = 0; i < 5; i++) std::cout << F(i) << ' ';
    std::cout << '\n';
    int keys[] = {3, 1, 2};
    int total = 0;
    for (int k : keys) total += sum_to(k);
    std::vector<int> more = {2, 1};
    for (const int& m : more) total += sum_to(m);
    for (int* p = keys; p != keys + 3; ++p) total += *p;
    unsigned char c = 2;
    while (c > 0) { total += sum_to(c); c--; }
    std::cout << total << '\n';
    return 0;
}
