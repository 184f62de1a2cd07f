// Interruption: SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the staged output
// in progress and then end the process by the same signal, so the shell sees
// the usual status (130 for Ctrl-C). The handler can do no more than unlink:
// it runs in the middle of anything, so it allocates nothing, prints
// nothing and touches no state but the names prepared here in advance, each
// with the open directory it lies in, so that it finds the file wherever
// that directory has been moved meanwhile.
//
// SIGXFSZ is ignored: a file-size limit then fails the write with EFBIG,
// which the write reports like a full disk, instead of killing the run with
// its temporary file left behind.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

// Room for one path component, the longest a host name may be.
constexpr size_t CLEANUP_NAME_SIZE = NAME_MAX + 1;

struct CleanupSlot {
    int directory;
    char name[CLEANUP_NAME_SIZE];
    volatile sig_atomic_t armed;  // directory and name are complete and name what to remove
};

CleanupSlot slots[CLEANUP_SLOT_COUNT];

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

sigset_t cleanup_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : CLEANUP_SIGNALS)
        sigaddset(&set, signal_number);
    return set;
}

void remove_armed()
{
    for (CleanupSlot& slot : slots)
        if (slot.armed)
            unlinkat(slot.directory, slot.name, 0);
}

extern "C" void remove_output_and_die(int signal_number)
{
    remove_armed();
    // The action went back to the default on entry and the signal is not
    // blocked in here, so this ends the process by it.
    raise(signal_number);
}

}  // namespace

void install_interruption_cleanup()
{
    struct sigaction action {};
    action.sa_handler = remove_output_and_die;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal_number : CLEANUP_SIGNALS) {
        struct sigaction previous {};
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored.
        if (sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
            sigaction(signal_number, &previous, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

bool arm_cleanup(int slot, int directory, const std::string& name)
{
    CleanupSlot& chosen = slots[slot];
    chosen.armed = 0;
    if (name.size() >= CLEANUP_NAME_SIZE)
        return false;
    chosen.directory = directory;
    std::memcpy(chosen.name, name.c_str(), name.size() + 1);
    chosen.armed = 1;
    return true;
}

void disarm_cleanup(int slot)
{
    slots[slot].armed = 0;
}

void hold_signals()
{
    const sigset_t set = cleanup_signal_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void release_signals()
{
    const sigset_t set = cleanup_signal_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void discard_output_in_progress()
{
    remove_armed();
    for (int slot = 0; slot < CLEANUP_SLOT_COUNT; ++slot)
        disarm_cleanup(slot);
}
