// The other process of the instance tests.
//   instance_holder <lock folder> <lock name>
//     holds the lock: prints "ready" once it holds it, and "raised" when a
//     later instance asks it to come forward, then ends;
//   instance_holder <lock folder> <lock name> ask
//     is that later instance: prints "answered" when the holder answered.
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include "platform/clock/real_clock.h"
#include "platform/qt/instance_guard.h"

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[3], "ask") == 0)) {
        std::fprintf(stderr, "usage: %s <lock folder> <lock name> [ask]\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    corvex::qt::InstanceGuard guard(argv[1]);
    std::string error;
    if (argc == 4) {
        corvex::RealClock clock;
        if (!guard.askToRaise(argv[2], clock, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 5;
        }
        std::printf("answered\n");
        return 0;
    }
    const auto claim = guard.claim(
        argv[2],
        [&app] {
            std::printf("raised\n");
            std::fflush(stdout);
            app.exit(0);
        },
        error);
    if (claim == corvex::desktop::InstanceClaim::AlreadyRunning) {
        std::printf("running\n");
        return 3;
    }
    if (claim == corvex::desktop::InstanceClaim::Failed || !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
