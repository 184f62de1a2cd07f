// Win32 error codes and native statuses as the face's reasons. A failure
// the host reports becomes the host error number of the same meaning, not
// the Win32 code, so that the console shows the same texts on every host;
// a sharing violation or a lock held elsewhere is the program's own
// REASON_IN_USE, as a lock held elsewhere is over POSIX. A code without a
// counterpart reads as an input/output error. The numbers' texts are
// worded here as a POSIX host words them.
#include <cerrno>
#include <cstring>

#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

struct ErrorReason {
    DWORD error;
    Reason reason;
};

constexpr ErrorReason ERROR_REASONS[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_SHARING_VIOLATION, REASON_IN_USE},
    {ERROR_LOCK_VIOLATION, REASON_IN_USE},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
};

// The texts of the error numbers the program meets, as a POSIX host's C
// library words them: the Windows C runtime words several otherwise
// ("Not enough space", "Improper link"), and the texts are one program's.
constexpr ReasonText ERROR_TEXTS[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {ENXIO, "No such device or address"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {ENOMEM, "Cannot allocate memory"},
    {EACCES, "Permission denied"},
    {EBUSY, "Device or resource busy"},
    {EEXIST, "File exists"},
    {EXDEV, "Invalid cross-device link"},
    {ENOTDIR, "Not a directory"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {EFBIG, "File too large"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EPIPE, "Broken pipe"},
    {ENAMETOOLONG, "File name too long"},
    {ENOTEMPTY, "Directory not empty"},
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
};

}  // namespace

const char* host_error_text(Reason reason)
{
    const char* text = text_in(ERROR_TEXTS, reason);
    return text != nullptr ? text : std::strerror(reason);
}

Reason reason_of_error(DWORD error)
{
    for (const ErrorReason& known : ERROR_REASONS)
        if (known.error == error)
            return known.reason;
    return EIO;
}

void note_error(DWORD error)
{
    note_failure(reason_of_error(error));
}

void note_last_error()
{
    note_error(GetLastError());
}

void note_status(NTSTATUS status)
{
    note_error(RtlNtStatusToDosError(status));
}
