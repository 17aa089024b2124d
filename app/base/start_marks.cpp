#include "base/start_marks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <unistd.h>

namespace qm {

namespace {
double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// The process's start time from /proc/self/stat (field 22, in clock ticks since boot,
// the same origin as CLOCK_MONOTONIC on Linux); the first mark's time when unreadable.
double processStartMs()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        const char *p = text.c_str() + close + 2;
        // Field 3 (state) is the first after the command; the start time is field 22.
        for (int field = 3; field < 22 && *p; ++field) {
            while (*p && *p != ' ')
                ++p;
            while (*p == ' ')
                ++p;
        }
        const long ticks = sysconf(_SC_CLK_TCK);
        if (*p && ticks > 0)
            return std::strtod(p, nullptr) * 1000.0 / double(ticks);
    }
    return monotonicMs();
}
} // namespace

bool startMarksEnabled()
{
    static const bool enabled = std::getenv("QM_START_MARKS") != nullptr;
    return enabled;
}

double msSinceProcessStart()
{
    static const double origin = processStartMs();
    return monotonicMs() - origin;
}

void startMark(const char *name)
{
    if (!startMarksEnabled())
        return;
    timespec process{};
    timespec thread{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    std::fprintf(stderr, "start-mark %s %.1f at %.6f cpu %.1f thread %.1f\n", name, msSinceProcessStart(),
                 monotonicMs() / 1000.0, double(process.tv_sec) * 1000.0 + double(process.tv_nsec) / 1e6,
                 double(thread.tv_sec) * 1000.0 + double(thread.tv_nsec) / 1e6);
    std::fflush(stderr);
}

} // namespace qm
