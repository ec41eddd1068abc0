// The host of the tests' precompiled header: the header is built with this target's flags
// and reused by every test executable.
int main()
{
    return 0;
}
