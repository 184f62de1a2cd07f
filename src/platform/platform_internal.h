// Helpers shared by the platform's own files on every host: the failure
// slot, the fault plan's budgets, a file's identity, a search's rules for an
// entry, and the clamped sizes of the packed forms. Nothing here names a
// host's own types: each host's part adds its own header beside its files
// (posix/posix_internal.h, windows/windows_internal.h). The layers above see
// only platform.h; the platform's own tests use these headers too, and
// fault_seam.h to make the host misbehave.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/fault_seam.h"
#include "platform/platform.h"

inline bool is_same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// Records why the service now failing failed: an own reason, or the C
// library's errno.
void note_failure(Reason reason);
void note_host_failure();

// A size in the 32 bits of the packed forms, clamped.
inline uint32_t clamp_size(int64_t size)
{
    return uint32_t(std::clamp<int64_t>(size, 0, 0xFFFFFFFF));
}

// A search's rules for an entry: the mask names which of hidden, system
// and directory it may carry; a name that begins with a dot is hidden.
bool mask_admits(uint16_t attribute, uint16_t mask);
bool is_hidden_name(std::string_view name);

// The fault plan's budgets: how many more bytes DosRead may deliver and
// DosWrite may accept (UINT64_MAX without a limit), and what they used.
uint64_t fault_read_room();
void fault_note_read(uint64_t count);
uint64_t fault_write_room();
void fault_note_write(uint64_t count);
bool fault_heap_refuses(uint32_t size);
bool fault_plan_denies_exclusive_rename();
void fault_pause(PausePoint point);
bool fault_directory_read_fails();
// Whether any plan is set, so that a service takes its plain path, where
// the faults act.
bool fault_plan_active();
