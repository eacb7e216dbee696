/*
 * Stands in for the window and the machine in tests: the code under test calls it as a Platform,
 * while the test sets its public members beforehand and reads them afterwards. Lamp and timer
 * switches leave their latest state in fields and their order in the log, so a test can check
 * either. Random values come from the scripted queue unless a source is set. Asking for a shape or
 * the decimal separator leaves no log entry.
 */
#pragma once

#include "Platform.h"
#include "RandomSource.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

// A scripted platform: random draws come from a queue, and every call is written to a log in the order it was
// made. The display never answers by itself: the test says when it showed the lamps.
class FakePlatform : public quobel::Platform
{
public:
    struct Shape : quobel::ShapeTarget
    {
        // Keeps a reference to its platform, so the shapes of a copied FakePlatform would go on
        // writing to the original's log.
        Shape(FakePlatform &owner, int index, int left, int top) : owner(owner), index(index), L(left), T(top) {}
        int Left() const override { return L; }
        int Top() const override { return T; }
        int Width() const override { return 33; }
        int Height() const override { return 33; }
        void SetLeft(int left) override
        {
            L = left;
            owner.note("shape" + std::to_string(index) + ".left");
        }
        void SetTop(int top) override
        {
            T = top;
            owner.note("shape" + std::to_string(index) + ".top");
        }

        FakePlatform &owner;
        int index;
        int L;
        int T;
    };

    std::vector<std::string> log;
    bool recording = true; // off for runs too long to keep a log of
    std::deque<double> draws;
    quobel::RandomSource *source = nullptr; // draws from here instead, when set
    std::string separator = ".";
    quobel::Bounds bounds{345, 257};
    // All three begin inside the bounds, the first with its right side at 288 + 33 = 321 of 345,
    // so a test that needs an edge moves a shape there itself.
    std::array<Shape, 3> shapes{Shape{*this, 1, 288, 96}, Shape{*this, 2, 128, 176}, Shape{*this, 3, 96, 40}};

    bool red = true;
    bool green = false;
    bool timer = false;
    std::vector<std::string> messages;

    void setRedVisible(bool visible) override
    {
        red = visible;
        note(visible ? "red on" : "red off");
    }
    void setGreenVisible(bool visible) override
    {
        green = visible;
        note(visible ? "green on" : "green off");
    }
    void presentLamps() override { note("present"); }
    void pressWaiting(quobel::Clock::time_point) override { note("press waiting"); }
    void setTimerEnabled(bool enabled) override
    {
        timer = enabled;
        note(enabled ? "timer on" : "timer off");
    }
    double random() override
    {
        note("random");
        if (source)
            return source->next();
        // An unscripted draw fails the test without stopping it; 0.0 is under the 0.9 and 0.95
        // thresholds, so it turns no shape and adds nothing to the wait.
        if (draws.empty()) {
            ADD_FAILURE() << "a random draw nobody scripted";
            return 0.0;
        }
        const double r = draws.front();
        draws.pop_front();
        return r;
    }
    std::string decimalSeparator() override { return separator; }
    void showMessage(const std::string &text) override
    {
        messages.push_back(text);
        note("message");
    }
    // Index 0 wraps to a huge unsigned value, so at() throws for it as it does for 4.
    quobel::ShapeTarget &movingShape(int index) override { return shapes.at(static_cast<std::size_t>(index - 1)); }
    quobel::Bounds moveBounds() override
    {
        note("bounds");
        return bounds;
    }

    void note(std::string entry)
    {
        if (recording)
            log.push_back(std::move(entry));
    }
};
