#pragma once

#include "Meter.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// How a timing campaign judges its rounds: the rules that set aside a round whose measuring the machine disturbed,
// and the statistics of the errors of the rest, against their limits.

// What the driver knows of how one round was measured.
struct Measuring
{
    Clock::time_point planned;         // when the press was meant to come
    Clock::time_point woke;            // when the driver woke to make it
    Clock::time_point pressed;         // when it began to send it
    Clock::time_point sent;            // when the display had it, and the compositor too where that is asked
    bool readsStamps;                  // the compositor's stamp of a press is read where the program will read it
    std::optional<double> stampedLate; // at least this many ms after the press the compositor stamped it
};

struct Disturbance
{
    std::string why;
    std::string detail;
};

// Where the machine disturbed the measuring of a round itself, how; the frame the lamp showed in is judged apart.
std::optional<Disturbance> disturbed(const Measuring &measuring);

// Errors (the time shown, from the middle of its millisecond, − truth, ms) of the rounds kept.
struct Errors
{
    std::vector<double> all;

    double mean() const;
    double sd() const;
    double worst() const;
    void print(const char *what) const;
};

// The rounds of a campaign, mouse and Space apart, against the light and against the framebuffer.
class Tally
{
public:
    void keep(Press how, double lightError, double framebufferError);
    void setAside(const std::string &why);
    int kept() const { return Kept; }
    int discarded() const { return Discarded; }

    void print(bool load) const;
    // 0 where every round is within its limit, the mean within its own and the spread not plainly beyond its own; 1
    // where not, or where too many rounds were set aside to judge.
    int verdict(int rounds) const;

private:
    Errors Light[2];
    Errors Framebuffer[2];
    std::map<std::string, int> SetAside;
    int Kept = 0;
    int Discarded = 0;
};
