// Reading and writing an open file, on every host: the fault plan's budgets
// around the host's own read and write (host_read, host_write), so that a
// test's failing read or full disk acts the same whichever host runs it.
// The discard output takes any count at once, without a host call.
#include <algorithm>
#include <cerrno>

#include "platform/platform.h"
#include "platform/platform_internal.h"

uint16_t DosRead(HFILE handle, void* buffer, uint16_t capacity, uint16_t* count_read)
{
    *count_read = 0;
    const uint64_t room = fault_read_room();
    if (room == 0) {
        note_failure(EIO);
        return 1;
    }
    uint16_t got = 0;
    if (host_read(handle, buffer, uint16_t(std::min<uint64_t>(capacity, room)), &got) != 0)
        return 1;
    fault_note_read(got);
    *count_read = got;
    fault_pause(PausePoint::AFTER_READ);
    return 0;
}

uint16_t DosWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* count_written)
{
    // The discard output takes everything at once: a test pays for no write.
    if (handle == DISCARD_HANDLE) {
        *count_written = count;
        return 0;
    }
    *count_written = 0;
    const uint16_t wanted = uint16_t(std::min<uint64_t>(count, fault_write_room()));
    uint16_t written = 0;
    if (host_write(handle, buffer, wanted, &written) != 0)
        return 1;
    // The fault plan's short write stands for a disk that is full.
    if (wanted < count)
        note_failure(ENOSPC);
    fault_note_write(written);
    *count_written = written;
    return 0;
}
