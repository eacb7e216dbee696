/*
 * Counts the vblank timer overruns in the kernel's log: the constructor skips what is already
 * there, and since() reads on from where the last call stopped, so no record is counted twice.
 */
#include "VblankOverruns.h"

#include "Driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// O_NONBLOCK lets since() come to an end: without it, the read past the last record would wait for
// a new one.
VblankOverruns::VblankOverruns() : Log(open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC))
{
    if (Log < 0)
        fail(std::string("cannot read the kernel's log: ") + std::strerror(errno));
    lseek(Log, 0, SEEK_END);
}

VblankOverruns::~VblankOverruns()
{
    close(Log);
}

int VblankOverruns::since()
{
    int overruns = 0;
    // One record a read; EAGAIN once none is left, EPIPE where older records were overwritten meanwhile.
    char record[8192];
    for (;;) {
        const ssize_t got = read(Log, record, sizeof record - 1);
        if (got < 0 && errno == EPIPE)
            continue;
        if (got <= 0)
            return overruns;
        record[got] = '\0';
        overruns += std::strstr(record, "vblank timer overrun") != nullptr;
    }
}
