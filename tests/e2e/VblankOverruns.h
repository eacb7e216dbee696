#pragma once

// The kernel's virtual display (vkms) times its blanks by a kernel timer, and says in the kernel's log when a blank
// came so late that the next was due: then the guest machine missed its own clock, which no person's display does.
class VblankOverruns
{
public:
    // From now on; the kernel's log must be readable (kernel.dmesg_restrict 0, or root).
    VblankOverruns();
    ~VblankOverruns();
    VblankOverruns(const VblankOverruns &) = delete;
    VblankOverruns &operator=(const VblankOverruns &) = delete;

    // How many the log has told of since the last call.
    int since();

private:
    int Log;
};
