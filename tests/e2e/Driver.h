#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// What every part of the driver uses: its clock, giving up, and waiting for something to come about.
using Clock = std::chrono::steady_clock;

[[noreturn]] inline void fail(const std::string &why)
{
    std::fprintf(stderr, "xdriver: %s\n", why.c_str());
    std::exit(1);
}

template <typename Predicate> void waitFor(const char *what, Clock::duration limit, Predicate ready)
{
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
        if (Clock::now() > deadline)
            fail(std::string("gave up waiting for ") + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}
