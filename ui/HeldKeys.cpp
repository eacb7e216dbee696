#include "HeldKeys.h"

bool HeldKeys::pressed(const QKeyEvent &event)
{
    const int key = event.key();
    const auto release = releasedAt.find(key);
    // A stamp of 0 is none at all, as on events made up inside the program.
    const bool releasedThisMoment =
        event.timestamp() != 0 && release != releasedAt.end() && release->second == event.timestamp();
    const bool repeat = event.isAutoRepeat() || down.contains(key) || releasedThisMoment;
    down.insert(key);
    return !repeat;
}

bool HeldKeys::released(const QKeyEvent &event)
{
    if (event.isAutoRepeat())
        return false;
    releasedAt[event.key()] = event.timestamp();
    return down.erase(event.key()) > 0;
}
