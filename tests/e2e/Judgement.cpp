#include "Judgement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

using namespace std::chrono_literals;

namespace {

// Each time from the middle of the millisecond it was cut off to: within a millisecond on average, never far off.
constexpr double meanLimit = 1.0;
constexpr double sdLimit = 1.0;
constexpr double worstLimit = 2.5;

// The spread of a few rounds scatters widely about the program's own: it fails only where so wide a spread would
// come by chance once in a thousand runs of a program whose spread is at its limit (the chi-square test, its
// quantile by Wilson and Hilferty's approximation).
bool spreadBeyondLimit(const Errors &errors)
{
    const double freedom = double(errors.all.size()) - 1;
    if (freedom < 1)
        return false;
    const double z = 3.09; // the normal quantile of 0.999
    const double quantile = freedom * std::pow(1 - 2 / (9 * freedom) + z * std::sqrt(2 / (9 * freedom)), 3);
    return freedom * errors.sd() * errors.sd() > quantile * sdLimit * sdLimit;
}

// Starts with a space to follow a reason directly: 1.5 with " at least" gives " (1.50 ms at
// least)".
std::string inMs(double value, const char *after = "")
{
    char text[48];
    std::snprintf(text, sizeof text, " (%.2f ms%s)", value, after);
    return text;
}

Errors joined(const Errors (&byPress)[2])
{
    Errors all = byPress[0];
    all.all.insert(all.all.end(), byPress[1].all.begin(), byPress[1].all.end());
    return all;
}

} // namespace

// The first check that fails names the reason, so a round has at most one.
std::optional<Disturbance> disturbed(const Measuring &m)
{
    // The truth is the press as sent, whenever that was; only a press far from its plan is no longer a person's
    // reaction.
    if (m.woke - m.planned > 10ms)
        return Disturbance{"the driver woke late for the press", inMs(ms(m.woke - m.planned))};
    // Where no stamps are read, an empty stampedLate is no disturbance and the next check passes
    // too.
    if (m.readsStamps && !m.stampedLate)
        return Disturbance{"the compositor had not passed the press on", ""};
    if (m.stampedLate && *m.stampedLate > 1)
        return Disturbance{"the compositor stamped the press late", inMs(*m.stampedLate, " at least")};
    if (m.sent - m.pressed > 1ms)
        return Disturbance{"the press took long to send", inMs(ms(m.sent - m.pressed))};
    return std::nullopt;
}

// Without errors this is 0/0, not a number, so print checks for an empty list first.
double Errors::mean() const
{
    return std::accumulate(all.begin(), all.end(), 0.0) / double(all.size());
}

// The sample deviation, over n - 1: errors of 1 and 3 give the root of 2, about 1.41. A single
// error gives 0.
double Errors::sd() const
{
    double squares = 0;
    for (const double e : all)
        squares += (e - mean()) * (e - mean());
    return all.size() > 1 ? std::sqrt(squares / double(all.size() - 1)) : 0.0;
}

double Errors::worst() const
{
    double worst = 0;
    for (const double e : all)
        worst = std::max(worst, std::abs(e));
    return worst;
}

void Errors::print(const char *what) const
{
    if (!all.empty())
        std::printf("  %-28s mean %+6.2f ms, SD %5.2f ms, worst %5.2f ms over %zu rounds\n", what, mean(), sd(),
                    worst(), all.size());
}

void Tally::keep(Press how, double lightError, double framebufferError)
{
    Light[int(how)].all.push_back(lightError);
    Framebuffer[int(how)].all.push_back(framebufferError);
    ++Kept;
}

void Tally::setAside(const std::string &why)
{
    ++SetAside[why];
    ++Discarded;
}

void Tally::print(bool load) const
{
    std::printf("against the light%s:\n", load ? ", both cores busy" : "");
    Light[0].print("mouse");
    Light[1].print("Space");
    joined(Light).print("all");
    std::printf("against the framebuffer:\n");
    Framebuffer[0].print("mouse");
    Framebuffer[1].print("Space");
    joined(Framebuffer).print("all");
    std::printf("%d rounds set aside\n", Discarded);
    for (const auto &[why, count] : SetAside)
        std::printf("  %d: %s\n", count, why.c_str());
}

int Tally::verdict(int rounds) const
{
    const Errors light = joined(Light);
    if (light.worst() > worstLimit)
        return 1;
    if (Kept < rounds) {
        std::printf("too many rounds disturbed to judge\n");
        return 1;
    }
    if (spreadBeyondLimit(light)) {
        std::printf("the spread is beyond %.1f ms\n", sdLimit);
        return 1;
    }
    return std::abs(light.mean()) <= meanLimit ? 0 : 1;
}
