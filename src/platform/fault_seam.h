// The one place where tests make the machine misbehave on demand: a heap that
// refuses blocks, a read that fails after some bytes, a write that takes
// fewer bytes than asked, a directory read that fails, a file system without
// an exclusive rename, and pauses at the moments another process could act
// in. The platform's own files include it (through platform_internal.h) to
// ask the plan; above the platform only the tests and fuzzers do, to set
// one. The program never sets a plan, and with none set every service
// behaves as the host does.
#pragma once

#include <cstdint>

constexpr uint64_t NO_FAULT = UINT64_MAX;

// Moments at which a plan's pause is called, so that a test can do there
// what another process might.
enum class PausePoint {
    BEFORE_SOURCE_OPEN,  // an existing file is about to be opened for a transfer, after the walk's probe of it
    BEFORE_FOLDER_OPEN,  // a walk has listed a folder's subfolders and is about to open one of them
    BEFORE_DIRECT_OPEN,  // a device or FIFO output has been looked at and is about to be opened
    AFTER_READ,          // DosRead has delivered its bytes
    BEFORE_COMMIT,       // a staged output is written whole and about to take its final name
    AT_COMMIT,           // a staged output has just taken its final name, before its clean-up is disarmed
};

struct FaultPlan {
    // heap_alloc refuses a block when this returns true (nullptr: never).
    bool (*heap_refuses)(uint32_t size) = nullptr;
    // DosRead delivers this many bytes in all, then fails every later call.
    uint64_t read_fail_after = NO_FAULT;
    // DosWrite accepts this many bytes in all, then writes short: the write
    // that crosses the mark takes only what fits, every later one takes 0.
    uint64_t write_short_after = NO_FAULT;
    // The directory read (readdir) of this number, counted from 1 since the
    // plan was set, fails with EIO; the reads before and after it do not.
    uint64_t directory_read_fails_at = NO_FAULT;
    // The file system offers no rename that refuses to replace, and no hard
    // links: a copy must be put in place another way.
    bool no_exclusive_rename = false;
    // Called at each pause point (nullptr: never).
    void (*pause)(PausePoint point) = nullptr;
};

// Installs a plan and restarts its byte counts; reset_fault_plan removes it.
void set_fault_plan(const FaultPlan& plan);
void reset_fault_plan();

// Number of heap blocks handed out and not yet released, for leak checks.
uint32_t heap_blocks_in_use();
