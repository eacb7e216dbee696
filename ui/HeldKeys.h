#pragma once

#include <QKeyEvent>

#include <cstdint>
#include <map>
#include <set>

// Which keys are down, followed from each key's own press and release events. Qt's repeat flag is not enough:
// on X11 a held key repeats as a release and a press with one time stamp, which Qt now and then leaves unmarked.
class HeldKeys
{
public:
    // Whether this press is the key going down after it was up.
    bool pressed(const QKeyEvent &event);
    // Whether this release lets go of a key that was down; a release Qt marks as half of a repeat does not.
    bool released(const QKeyEvent &event);
    // For when the key events stop coming here, and a release would go unseen.
    void clear() { down.clear(); }

private:
    std::set<int> down;
    std::map<int, std::uint64_t> releasedAt;
};
