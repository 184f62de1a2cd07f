// The one fault plan of the process and the byte counts it is measured
// against. Without a plan every budget is unlimited, so the real program,
// which never sets one, runs on the host's own behaviour.
#include "platform/fault_seam.h"
#include "platform/platform_internal.h"

namespace {

FaultPlan plan;
uint64_t bytes_read = 0;       // delivered by DosRead since the plan was set
uint64_t bytes_written = 0;    // accepted by DosWrite since the plan was set
uint64_t directory_reads = 0;  // readdir calls since the plan was set

uint64_t room_left(uint64_t limit, uint64_t used)
{
    if (limit == NO_FAULT)
        return NO_FAULT;
    return used >= limit ? 0 : limit - used;
}

}  // namespace

void set_fault_plan(const FaultPlan& new_plan)
{
    plan = new_plan;
    bytes_read = 0;
    bytes_written = 0;
    directory_reads = 0;
}

void reset_fault_plan()
{
    set_fault_plan(FaultPlan{});
}

uint64_t fault_read_room()
{
    return room_left(plan.read_fail_after, bytes_read);
}

void fault_note_read(uint64_t count)
{
    bytes_read += count;
}

uint64_t fault_write_room()
{
    return room_left(plan.write_short_after, bytes_written);
}

void fault_note_write(uint64_t count)
{
    bytes_written += count;
}

bool fault_plan_denies_exclusive_rename()
{
    return plan.no_exclusive_rename;
}

void fault_pause(PausePoint point)
{
    if (plan.pause != nullptr)
        plan.pause(point);
}

bool fault_directory_read_fails()
{
    return plan.directory_read_fails_at != NO_FAULT && ++directory_reads == plan.directory_read_fails_at;
}

bool fault_plan_active()
{
    return plan.heap_refuses != nullptr || plan.read_fail_after != NO_FAULT || plan.write_short_after != NO_FAULT ||
           plan.directory_read_fails_at != NO_FAULT || plan.no_exclusive_rename || plan.pause != nullptr;
}

bool fault_heap_refuses(uint32_t size)
{
    return plan.heap_refuses != nullptr && plan.heap_refuses(size);
}
