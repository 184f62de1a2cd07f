// Interruption on Windows: Ctrl-C, Ctrl-Break and the console's closing
// end the process with the console's own status (STATUS_CONTROL_C_EXIT),
// the output in progress removed and nothing else. A staged output is
// marked for deletion from its creation on, so the host removes it when
// the ending process's handles close; what the handler must prevent is an
// end in the middle of a commit, between the mark cleared and the rename,
// which would leave the temporary file behind. The commit therefore holds
// a lock that the handler takes before it ends the process, as the signal
// mask guards the commit over POSIX.
//
// The handler runs on a thread of its own, so it ends the process itself:
// returning FALSE would let the next handler do it, which under wine
// exits with status 0.
#include "platform/platform.h"
#include "platform/windows/windows_internal.h"

namespace {

SRWLOCK commit_lock = SRWLOCK_INIT;

BOOL WINAPI end_interrupted(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    // Never released: the process ends holding it, so no commit begins.
    AcquireSRWLockExclusive(&commit_lock);
    ExitProcess(DWORD(STATUS_CONTROL_C_EXIT));
}

}  // namespace

void install_interruption_cleanup()
{
    SetConsoleCtrlHandler(end_interrupted, TRUE);
}

void hold_interruption()
{
    AcquireSRWLockExclusive(&commit_lock);
}

void release_interruption()
{
    ReleaseSRWLockExclusive(&commit_lock);
}

void discard_output_in_progress()
{
    hold_interruption();
    close_staged_outputs();
    release_interruption();
}
