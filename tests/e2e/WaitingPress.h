#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// The stamp a Wayland compositor gave a press, read where it waits for the program: on the program's own socket,
// peeked while the program is kept from running, so that the program still reads it. The stamp is the `time` of
// the wl_keyboard.key or wl_pointer.button event, whole milliseconds cut to 32 bits on the compositor's clock.
class WaitingPress
{
public:
    explicit WaitingPress(pid_t program);
    ~WaitingPress();
    WaitingPress(const WaitingPress &) = delete;
    WaitingPress &operator=(const WaitingPress &) = delete;

    // Why this driver may not read the program's sockets, or empty where it may.
    const std::string &refused() const { return why; }
    // The stamp of the last press of CODE (a Linux key or button code) waiting on the program's sockets.
    std::optional<std::uint32_t> stamp(std::uint32_t code) const;

private:
    std::string fds;
    int program;
    std::string why;
};
