#include <cstdio>

int main()
{
    std::fputs("usage: otbtool rtf text|html|rtf FILE\n", stderr);
    return 2;
}
