// A second process for the global lock tests.
// Usage: PlintorLockHelper <name> <instance type> hold|try
// Prints "acquired" or "refused". With "hold" and the lock taken it keeps the lock until its
// standard input closes. Exit code 0 when acquired, 1 when refused, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Plintor/ApplicationResource.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const auto type = static_cast<Kavro::ApplicationResource::InstanceType>(std::atoi(argv[2]));
    const bool hold = std::strcmp(argv[3], "hold") == 0;
    const bool acquired = Kavro::ApplicationResource::GlobalLock(argv[1], type);
    std::printf("%s\n", acquired ? "acquired" : "refused");
    std::fflush(stdout);
    if (acquired && hold) {
        char buffer[64];
        while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
        }
    }
    return acquired ? 0 : 1;
}
