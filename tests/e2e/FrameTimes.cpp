#include "FrameTimes.h"

#include <algorithm>

void FrameTimes::add(Clock::time_point shown, bool follows)
{
    const std::lock_guard lock(mutex);
    frames.push_back({shown, follows});
}

std::variant<FrameTimes::Clock::time_point, std::string> FrameTimes::showing(Clock::time_point landedAfter,
                                                                             Clock::time_point seenBy,
                                                                             Clock::duration lag,
                                                                             Clock::duration spread) const
{
    const std::lock_guard lock(mutex);
    const auto first = std::lower_bound(frames.begin(), frames.end(), seenBy,
                                        [](const Frame &frame, Clock::time_point t) { return frame.shown < t; });
    if (first == frames.end() || first == frames.begin())
        return "no frame known around the sighting";
    if (!first->follows)
        return "the frame times have a gap at the sighting";
    // A frame between the last look that saw the lamp dark and the first that saw it lit may or may not show it.
    if (std::prev(first)->shown > landedAfter)
        return "a frame came while the lamp was being looked for";
    if (std::prev(first)->shown > landedAfter - spread || first->shown < seenBy + spread)
        return "a frame came too near the lamp for its time to be certain";
    if (first->shown - seenBy > lag)
        return "the next frame known came too long after the sighting";
    return first->shown;
}
