// File information of an open file: the packed stamps, size, allocation
// and attribute word, read from the host by the handle. The attribute keeps
// the bits the original system knows (read-only, hidden, system, folder,
// archive); Windows has them all.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

constexpr DWORD KNOWN_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE;

static_assert(FILE_ATTRIBUTE_READONLY == ATTR_READ_ONLY && FILE_ATTRIBUTE_HIDDEN == ATTR_HIDDEN &&
                  FILE_ATTRIBUTE_SYSTEM == ATTR_SYSTEM && FILE_ATTRIBUTE_DIRECTORY == ATTR_DIRECTORY &&
                  FILE_ATTRIBUTE_ARCHIVE == ATTR_ARCHIVE,
              "the host's attribute bits are the original system's");

}  // namespace

uint16_t DosQFileInfo(HFILE handle, uint16_t level, FILESTATUS* info, uint16_t /*info_size*/)
{
    if (level != FILE_INFO_LEVEL || info == nullptr)
        return 1;
    const HANDLE host = host_handle(handle);
    // A pipe or a device keeps no stamps: it is dated now, as a new pipe is
    // over POSIX, and has no size.
    const DWORD type = GetFileType(host);
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) {
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        *info = FILESTATUS{};
        pack_file_time(now, &info->create_date, &info->create_time);
        info->access_date = info->write_date = info->create_date;
        info->access_time = info->write_time = info->create_time;
        return 0;
    }
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(host, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(host, FileStandardInfo, &standard, sizeof standard)) {
        note_last_error();
        return 1;
    }
    *info = FILESTATUS{};
    const auto file_time = [](const LARGE_INTEGER& stamp) {
        return FILETIME{DWORD(stamp.QuadPart), DWORD(uint64_t(stamp.QuadPart) >> 32)};
    };
    pack_file_time(file_time(basic.CreationTime), &info->create_date, &info->create_time);
    pack_file_time(file_time(basic.LastAccessTime), &info->access_date, &info->access_time);
    pack_file_time(file_time(basic.LastWriteTime), &info->write_date, &info->write_time);
    // Only a file has a size; a folder's is 0, as on the original system.
    if (!standard.Directory) {
        info->file_size = clamp_size(standard.EndOfFile.QuadPart);
        info->file_alloc = clamp_size(standard.AllocationSize.QuadPart);
    }
    info->attribute = uint16_t(basic.FileAttributes & KNOWN_ATTRIBUTES);
    return 0;
}

// FileIdInfo, not GetFileInformationByHandle, which asks the volume by the
// file's path: some hosts no longer find it once a folder above has moved.
// The index is the one a listing gives each entry (search.cpp). A file
// system without FileIdInfo (FAT, exFAT) gives the volume's serial and
// the file's index by the older call, for every file of the volume alike.
bool identity_of(HANDLE handle, FileIdentity* identity)
{
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        *identity = identity_of(id.VolumeSerialNumber, id.FileId);
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        note_last_error();
        return false;
    }
    *identity = FileIdentity{information.dwVolumeSerialNumber,
                             uint64_t(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
    return true;
}

bool read_input_facts(HANDLE handle, HandleRecord* record)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(handle, &information)) {
        note_last_error();
        return false;
    }
    if (!identity_of(handle, &record->identity))
        return false;
    record->input = true;
    record->length = uint64_t(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
    record->write_time = information.ftLastWriteTime;
    return true;
}
