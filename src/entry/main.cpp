#include <cstdio>

int main() {
    std::puts("brimharrow");
    return 0;
}
