// The output side of the face that the Windows part does not give yet: each
// call refuses, so that the program links and says why nothing is written.
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

uint16_t refuse()
{
    note_error(ERROR_NOT_SUPPORTED);
    return 1;
}

}  // namespace

uint16_t open_directory(const char* /*path*/, HFILE* /*directory*/)
{
    return refuse();
}

uint16_t open_subdirectory(HFILE /*parent*/, const char* /*name*/, bool /*create*/, HFILE* /*directory*/,
                           bool* /*made*/)
{
    return refuse();
}

uint16_t open_folder_identity(HFILE /*directory*/, FileIdentity* /*identity*/)
{
    return refuse();
}

bool directory_identity(HFILE /*directory*/, FileIdentity* /*identity*/)
{
    return false;
}

uint16_t remove_made_folder(HFILE /*parent*/, const char* /*name*/, const FileIdentity& /*made*/)
{
    return refuse();
}

uint16_t name_stands(HFILE /*directory*/, const char* /*name*/)
{
    return 0;
}

uint16_t written_by_this_run_at(HFILE /*directory*/, const char* /*name*/)
{
    return 0;
}

void note_kept_output(HFILE /*directory*/, const char* /*name*/) {}

uint16_t kept_by_this_run_at(HFILE /*directory*/, const char* /*name*/)
{
    return 0;
}

uint16_t create_output(HFILE /*directory*/, const char* /*name*/, uint16_t /*open_flags*/, uint16_t /*open_mode*/,
                       uint32_t /*permissions*/, std::string_view /*protected_start*/, HFILE* /*handle*/)
{
    return refuse();
}

uint16_t names_standard_output(const char* /*path*/)
{
    return 0;
}

uint32_t output_permissions(HFILE /*source*/, bool /*execute*/)
{
    return 0666;
}

uint16_t copy_write_time(HFILE /*source*/, HFILE /*output*/)
{
    return refuse();
}

uint16_t DosSetFileInfo(HFILE /*handle*/, uint16_t /*level*/, const FILESTATUS* /*info*/, uint16_t /*info_size*/)
{
    return refuse();
}

uint16_t kernel_copy(HFILE /*source*/, HFILE /*output*/, uint32_t /*count*/, uint32_t* /*count_moved*/)
{
    return 1;
}

uint16_t pass_hole(HFILE /*source*/, HFILE /*output*/, uint64_t* /*passed*/, uint64_t* /*data*/)
{
    return 1;
}

void install_interruption_cleanup() {}

void discard_output_in_progress() {}
