// Interruption: SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the staged output
// in progress and then end the process by the same signal, so the shell sees
// the usual status (130 for Ctrl-C). The handler can do no more than unlink:
// it runs in the middle of anything, so it allocates nothing, prints
// nothing and touches no state but the names prepared here in advance.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

// Room for the longest temporary name: a host path and its temporary suffix.
constexpr size_t CLEANUP_PATH_SIZE = 4096;

struct CleanupSlot {
    char path[CLEANUP_PATH_SIZE];
    volatile sig_atomic_t armed;  // path is complete and names what to remove
};

CleanupSlot slots[CLEANUP_SLOT_COUNT];

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_output_and_die(int signal_number)
{
    for (CleanupSlot& slot : slots)
        if (slot.armed)
            unlink(slot.path);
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
}

bool arm_cleanup(int slot, const std::string& path)
{
    CleanupSlot& chosen = slots[slot];
    chosen.armed = 0;
    if (path.size() >= CLEANUP_PATH_SIZE)
        return false;
    std::memcpy(chosen.path, path.c_str(), path.size() + 1);
    chosen.armed = 1;
    return true;
}

void disarm_cleanup(int slot)
{
    slots[slot].armed = 0;
}
