#include <cstdio>

int main()
{
    std::puts("orvant_db_cr_utl: the base editor is not built yet.");
    return 0;
}
