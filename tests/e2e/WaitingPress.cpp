#include "WaitingPress.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Copies another process's descriptor into this one, or -1 with errno set. Called directly: this glibc's own
// declarations of the pidfd calls cannot be linked from C++.
int copied(int program, const std::filesystem::path &fd)
{
    return int(syscall(SYS_pidfd_getfd, program, std::stoi(fd.filename().string()), 0));
}

} // namespace

WaitingPress::WaitingPress(pid_t pid)
    : fds("/proc/" + std::to_string(pid) + "/fd"), program(int(syscall(SYS_pidfd_open, pid, 0)))
{
    // Taking another process's descriptors is allowed as tracing it is: the same user, where nothing forbids more.
    const int fd = program < 0 ? -1 : copied(program, std::filesystem::directory_iterator(fds)->path());
    if (fd < 0)
        why = std::strerror(errno);
    else
        close(fd);
}

WaitingPress::~WaitingPress()
{
    if (program >= 0)
        close(program);
}

std::optional<std::uint32_t> WaitingPress::stamp(std::uint32_t code) const
{
    std::optional<std::uint32_t> found;
    for (const auto &entry : std::filesystem::directory_iterator(fds)) {
        std::error_code error;
        if (!std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:"))
            continue;
        const int fd = copied(program, entry.path());
        if (fd < 0)
            continue;
        int queued = 0;
        ioctl(fd, SIOCINQ, &queued);
        std::vector<unsigned char> bytes(std::size_t(std::max(queued, 0)));
        const ssize_t got = bytes.empty() ? 0 : recv(fd, bytes.data(), bytes.size(), MSG_PEEK | MSG_DONTWAIT);
        close(fd);
        // A Wayland message is its object, its size and opcode in one word, then its arguments. Key and button
        // are both event 3 of 24 bytes: serial, time, key or button, state (1 for pressed).
        for (std::size_t at = 0; got > 0 && at + 24 <= std::size_t(got); ++at) {
            std::uint32_t words[6];
            std::memcpy(words, bytes.data() + at, sizeof words);
            if (words[1] == (24u << 16 | 3) && words[4] == code && words[5] == 1)
                found = words[3];
        }
    }
    return found;
}
