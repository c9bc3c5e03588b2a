// The baseline for the cost of a run: a process that does nothing, built and
// linked like recursion_demo.
int main()
{
    return 0;
}
