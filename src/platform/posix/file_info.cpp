// File information of an open file: the packed stamps, size and attribute
// word read from the host, and the last-write stamp and read-only bit set on
// it. The host has no place for hidden, system or archive bits, so setting
// them does nothing; a handle has no name, so it never reads as hidden.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

constexpr mode_t WRITE_BITS = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

uint16_t host_attribute(const struct stat& status, bool hidden)
{
    uint16_t attribute = 0;
    if (S_ISDIR(status.st_mode))
        attribute |= ATTR_DIRECTORY;
    else if (S_ISREG(status.st_mode))
        attribute |= ATTR_ARCHIVE;
    if ((status.st_mode & S_IWUSR) == 0)
        attribute |= ATTR_READ_ONLY;
    if (hidden)
        attribute |= ATTR_HIDDEN;
    return attribute;
}

uint16_t DosQFileInfo(HFILE handle, uint16_t level, FILESTATUS* info, uint16_t /*info_size*/)
{
    struct stat status {};
    if (level != FILE_INFO_LEVEL || info == nullptr)
        return 1;
    if (fstat(handle, &status) != 0) {
        note_host_failure();
        return 1;
    }
    *info = FILESTATUS{};
    fill_file_fields(status, false, info);
    // An output's setting and commit use what this query saw.
    note_output_status(handle, status);
    return 0;
}

uint16_t DosSetFileInfo(HFILE handle, uint16_t level, const FILESTATUS* info, uint16_t /*info_size*/)
{
    if (level != FILE_INFO_LEVEL || info == nullptr)
        return 1;
    if (is_direct_output(handle))
        return 0;
    uint16_t result = 0;
    // A date and time both zero leave the stamp as it is, as on the original system.
    time_t stamp = 0;
    if ((info->write_date != 0 || info->write_time != 0) &&
        unpack_date_time(info->write_date, info->write_time, &stamp)) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {stamp, 0}};
        if (futimens(handle, times) != 0)
            result = 1;
    }
    struct stat status {};
    if (!known_output_status(handle, &status) && fstat(handle, &status) != 0)
        return 1;
    const mode_t permissions = status.st_mode & 07777;
    const mode_t wanted = (info->attribute & ATTR_READ_ONLY) != 0 ? permissions & ~WRITE_BITS : permissions | S_IWUSR;
    if (wanted != permissions) {
        if (fchmod(handle, wanted) != 0) {
            result = 1;
        } else {
            status.st_mode = (status.st_mode & ~07777) | wanted;
            note_output_status(handle, status);
        }
    }
    return result;
}
