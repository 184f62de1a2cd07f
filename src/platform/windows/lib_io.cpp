// The probe's plain read-only opens over Win32: a file on a disk opened to
// be read, shared with everyone for reading, writing and deleting, so that
// the probe takes nothing from anyone (the transfer's own open denies what
// its mode denies). A descriptor is the index of a small table of the
// handles open so, with what each open saw: the entry, identity and length
// then cost no second look at the host, and the transfer compares its own
// open with them.
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

struct ProbeRecord {
    HANDLE handle;  // nullptr: the slot is free
    OpenedFile opened;
};

std::vector<ProbeRecord> probes;  // by descriptor

const ProbeRecord* probe_of(int descriptor)
{
    if (descriptor < 0 || size_t(descriptor) >= probes.size() || probes[size_t(descriptor)].handle == nullptr)
        return nullptr;
    return &probes[size_t(descriptor)];
}

}  // namespace

int lib_open_in(HFILE folder, const char* path, bool follow)
{
    constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = nullptr;
    OpenedFile opened{};
    const Reason reason = open_regular_file(folder, path, follow, SHARE_ALL, &handle, &opened);
    if (reason != REASON_NONE) {
        note_failure(reason);
        return -1;
    }
    size_t slot = 0;
    while (slot < probes.size() && probes[slot].handle != nullptr)
        ++slot;
    if (slot == probes.size())
        probes.push_back({});
    probes[slot] = ProbeRecord{handle, opened};
    return int(slot);
}

int lib_read(int descriptor, void* buffer, unsigned count)
{
    const ProbeRecord* probe = probe_of(descriptor);
    if (probe == nullptr) {
        note_failure(EBADF);
        return -1;
    }
    if (count > INT_MAX)
        count = INT_MAX;
    auto* bytes = static_cast<char*>(buffer);
    unsigned total = 0;
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(probe->handle, bytes + total, count - total, &got, nullptr)) {
            note_last_error();
            return -1;
        }
        if (got == 0)
            break;
        total += got;
    }
    return int(total);
}

uint16_t lib_entry(int descriptor, const char* path, uint16_t attribute_mask, FILEFINDBUF* entry)
{
    const ProbeRecord* probe = probe_of(descriptor);
    if (probe == nullptr) {
        note_failure(ENOENT);
        return 1;
    }
    *entry = FILEFINDBUF{};
    fill_file_fields(probe->opened.fields, entry);
    return name_probed_entry(path, attribute_mask, entry);
}

uint16_t lib_identity(int descriptor, FileIdentity* identity)
{
    const ProbeRecord* probe = probe_of(descriptor);
    if (probe == nullptr)
        return 1;
    *identity = probe->opened.identity;
    return 0;
}

uint64_t lib_length(int descriptor)
{
    const ProbeRecord* probe = probe_of(descriptor);
    return probe == nullptr ? 0 : probe->opened.fields.size;
}

int lib_close(int descriptor)
{
    const ProbeRecord* probe = probe_of(descriptor);
    if (probe == nullptr)
        return -1;
    const bool closed = CloseHandle(probe->handle) != 0;
    probes[size_t(descriptor)] = ProbeRecord{};
    return closed ? 0 : -1;
}

// The probe's open by path, which only the tests make.
int lib_open(const char* path)
{
    return lib_open_in(CURRENT_FOLDER, path, true);
}
