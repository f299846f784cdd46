#include <cstdio>

int main()
{
    std::puts("orvant: the test program is not built yet.");
    return 0;
}
