// A second process for the global lock and worker pool tests.
// Usage: PlintorLockHelper <name> <instance type> hold|try
//   Prints "acquired" or "refused". With "hold" and the lock taken it keeps the lock until its
//   standard input closes. Exit code 0 when acquired, 1 when refused, 2 on bad arguments.
// Usage: PlintorLockHelper pool <count>
//   Queues <count> jobs that each write one '.' to standard output, then returns from main at
//   once: the jobs still run before the process ends.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Plintor/ApplicationResource.h"
#include "Plintor/ThreadFunctions.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "pool") == 0) {
        const int count = std::atoi(argv[2]);
        for (int i = 0; i < count; ++i) {
            Kavro::ThreadFunctions::RequestConcurrentExecution("Exit test", [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                [[maybe_unused]] const auto n = ::write(1, ".", 1);
            });
        }
        return 0;
    }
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
