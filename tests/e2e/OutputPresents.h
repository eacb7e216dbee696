#pragma once

#include "Meter.h"

#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

struct xcb_connection_t;

// The moments the X server put a nested compositor's frames into its output window, where the compositor hands them
// over through the Present extension: each is copied in at a refresh, just after the time the server reports.
class OutputPresents
{
public:
    explicit OutputPresents(Window output);
    ~OutputPresents();

    // The frame that brought the lamp the looks found: the one put in between the last look at it dark and the first
    // at it lit, or, where none or several were, why it cannot be told.
    std::variant<Clock::time_point, std::string> showing(const Sighting &seen) const;

    // The rate at which the output's frames came, in hertz.
    double hertz() const;

private:
    void follow(std::stop_token stop, Window output);

    xcb_connection_t *connection;
    mutable std::mutex mutex;
    std::vector<Clock::time_point> presented;
    std::jthread thread;
};
