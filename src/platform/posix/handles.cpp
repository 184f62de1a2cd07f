// One record for each open descriptor that the platform keeps anything of:
// its kind and what its open saw, an output's staging, a directory's
// identity. A descriptor is a small number that the host hands out again as
// soon as it is closed, so each close forgets its record in the same step
// and each open starts a fresh one: no later file can ever find what was
// known of an earlier one under its number.
#include <cerrno>
#include <map>
#include <utility>

#include "platform/posix/posix_internal.h"

namespace {

std::map<int, HandleRecord> records;  // by descriptor

}  // namespace

HandleRecord& keep_handle(int handle, HandleKind kind)
{
    HandleRecord& record = records[handle];
    record = HandleRecord{};
    record.kind = kind;
    return record;
}

HandleRecord* handle_record(int handle, HandleKind kind)
{
    const auto found = records.find(handle);
    return found != records.end() && found->second.kind == kind ? &found->second : nullptr;
}

bool forget_handle(int handle, HandleRecord* forgotten)
{
    const auto found = records.find(handle);
    if (found == records.end())
        return false;
    if (forgotten != nullptr)
        *forgotten = std::move(found->second);
    records.erase(found);
    return true;
}

Reason reason_unless_same(int descriptor, const FileIdentity& checked, Reason changed)
{
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0)
        return errno;
    return is_same_file(checked, opened) ? REASON_NONE : changed;
}

bool is_open_input(const struct stat& status)
{
    for (const auto& [handle, record] : records)
        if (record.kind == HandleKind::INPUT && is_same_file(identity_of(record.opened), status))
            return true;
    return false;
}

const struct stat* opened_input(int handle)
{
    const HandleRecord* record = handle_record(handle, HandleKind::INPUT);
    return record == nullptr ? nullptr : &record->opened;
}
