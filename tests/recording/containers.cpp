// A breadth-first walk and a count with standard containers.
#include <cstdio>
#include <map>
#include <queue>
#include <set>
#include <stack>
#include <unordered_map>

int walk(std::queue<int>& todo, std::set<int>& seen, int limit) {
    if (todo.empty()) return 0;
    int at = todo.front();
    todo.pop();
    for (int next : {at * 2, at * 2 + 1})
        if (next <= limit && seen.insert(next).second) todo.push(next);
    return 1 + walk(todo, seen, limit);
}

void count(std::map<char, int>& counts, std::unordered_map<int, int>& lengths, const char* s, int n) {
    if (*s == '\0') return;
    // operator[] starts a missing character at 0, so its first occurrence makes 1.
    counts[*s]++;
    lengths[n] = n;
    count(counts, lengths, s + 1, n + 1);
}

int drain(std::stack<int>& s) {
    if (s.empty()) return 0;
    int top = s.top();
    s.pop();
    return top + drain(s);
}

int main() {
    std::queue<int> todo;
    todo.push(1);
    std::set<int> seen = {1};
    // 1 queues 2 and 3, then 2 queues 4 and 5; 6 and above pass the limit, so visited is 5.
    int visited = walk(todo, seen, 5);
    std::map<char, int> counts;
    std::unordered_map<int, int> lengths;
    count(counts, lengths, "abca", 0);
    std::stack<int> s;
    s.push(1);
    s.push(2);
    // drain adds 2, then 1, and leaves s empty.
    std::printf("%d %d %d\n", visited, counts['a'], drain(s));
    return 0;
}
