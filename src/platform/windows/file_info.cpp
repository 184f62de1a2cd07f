// File information of an open file: the packed stamps, size, allocation
// and attribute word, read from the host by the handle, and the last-write
// stamp and attribute set on it the same way. The attribute keeps the bits
// the original system knows (read-only, hidden, system, folder, archive);
// Windows has them all, and a file takes the four that are no folder's or
// volume's.
#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

// The bits a stored attribute gives a file.
constexpr DWORD FILE_BITS =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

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
    fill_file_fields(fields_of(basic, standard), info);
    return 0;
}

namespace {

bool takes_information(HFILE handle)
{
    const HandleRecord* record = record_of(handle);
    return record == nullptr || !record->direct;
}

// Sets what is not zero of basic on the open file; zero stamps stay.
uint16_t set_basic(HFILE handle, const FILE_BASIC_INFO& basic)
{
    FILE_BASIC_INFO wanted = basic;
    if (!SetFileInformationByHandle(host_handle(handle), FileBasicInfo, &wanted, sizeof wanted)) {
        note_last_error();
        return 1;
    }
    return 0;
}

}  // namespace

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
    OpenedFile opened{};
    if (!query_opened(handle, &opened))
        return false;
    record->input = true;
    record->identity = opened.identity;
    record->fields = opened.fields;
    return true;
}

uint16_t DosSetFileInfo(HFILE handle, uint16_t level, const FILESTATUS* info, uint16_t /*info_size*/)
{
    if (level != FILE_INFO_LEVEL || info == nullptr)
        return 1;
    if (!takes_information(handle))
        return 0;
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(host_handle(handle), FileBasicInfo, &basic, sizeof basic)) {
        note_last_error();
        return 1;
    }
    // A date and time both zero leave the stamp as it is, as on the original system.
    const FILE_BASIC_INFO current = basic;
    basic.CreationTime.QuadPart = 0;
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    FILETIME stamp{};
    if ((info->write_date != 0 || info->write_time != 0) &&
        file_time_of_packed(info->write_date, info->write_time, &stamp))
        basic.LastWriteTime.QuadPart = int64_t(uint64_t(stamp.dwHighDateTime) << 32 | stamp.dwLowDateTime);
    basic.FileAttributes = (current.FileAttributes & ~FILE_BITS) | (info->attribute & FILE_BITS);
    // No bits at all is said by a bit of its own.
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (basic.LastWriteTime.QuadPart == 0 && basic.FileAttributes == current.FileAttributes)
        return 0;
    return set_basic(handle, basic);
}

uint16_t copy_write_time(HFILE source, HFILE output)
{
    // The standard input has no record of its own, only what its adoption saw.
    const HandleRecord* input = record_of(source);
    OpenedFile opened{};
    if ((input == nullptr || !input->input) && !opened_input(source, &opened))
        return 1;
    if (!takes_information(output))
        return 0;
    const FILETIME write_time = input != nullptr && input->input ? input->fields.write : opened.fields.write;
    // Zero stamps and attributes are left as they are.
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.QuadPart = int64_t(uint64_t(write_time.dwHighDateTime) << 32 | write_time.dwLowDateTime);
    return set_basic(output, basic);
}
