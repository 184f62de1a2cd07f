// The source side of the face that the Windows part does not give yet: each
// call refuses, so that the program links and says why nothing is read.
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

uint16_t refuse()
{
    note_error(ERROR_NOT_SUPPORTED);
    return 1;
}

}  // namespace

std::string translate_operand(const char* operand, size_t* dropped)
{
    if (dropped)
        *dropped = 0;
    return operand;
}

uint16_t open_source_folder(const char* /*path*/, HFILE* /*folder*/)
{
    return refuse();
}

uint16_t open_source_subfolder(HFILE /*parent*/, const Subfolder& /*listed*/, HFILE* /*folder*/)
{
    return refuse();
}

uint16_t open_source(HFILE /*folder*/, const char* /*path*/, bool /*follow*/, const FileIdentity* /*expected*/,
                     uint16_t /*open_mode*/, HFILE* /*handle*/)
{
    return refuse();
}

uint16_t adopt_standard_input()
{
    return refuse();
}

uint16_t standard_input_is_terminal()
{
    return 0;
}

uint64_t opened_length(HFILE /*source*/)
{
    return 0;
}

uint16_t opened_file_info(HFILE /*source*/, FILESTATUS* /*info*/)
{
    return refuse();
}

uint16_t path_exists(const char* /*path*/)
{
    return 0;
}

uint16_t folder_identity(const char* /*path*/, FileIdentity* /*identity*/)
{
    return refuse();
}

uint16_t find_subdirectories(HFILE /*folder*/, HFILE /*except*/, std::vector<Subfolder>* /*subfolders*/)
{
    return refuse();
}

Reason make_entry(HFILE /*at*/, const char* /*path*/, std::string_view /*name*/, bool /*hidden*/, bool /*follow*/,
                  FILEFINDBUF* /*entry*/)
{
    return ERROR_NOT_SUPPORTED;
}

std::vector<FILEFINDBUF> list_matches(const SearchPlace& /*place*/, std::string_view /*pattern*/, uint16_t /*mask*/,
                                      bool /*literal*/, bool* cut)
{
    refuse();
    *cut = false;
    return {};
}

SearchPlace place_of_path(const std::string& path, std::string* last)
{
    const HostPathParts parts = split_host_path(path);
    *last = parts.name;
    return {CURRENT_FOLDER, parts.folder, path};
}

int lib_open_in(HFILE /*folder*/, const char* /*path*/, bool /*follow*/)
{
    refuse();
    return -1;
}

int lib_read(int /*descriptor*/, void* /*buffer*/, unsigned /*count*/)
{
    return -1;
}

int lib_close(int /*descriptor*/)
{
    return -1;
}

uint16_t lib_entry(int /*descriptor*/, const char* /*path*/, uint16_t /*attribute_mask*/, FILEFINDBUF* /*entry*/)
{
    return refuse();
}

uint16_t lib_identity(int /*descriptor*/, FileIdentity* /*identity*/)
{
    return refuse();
}

uint64_t lib_length(int /*descriptor*/)
{
    return 0;
}

size_t host_text_columns(std::string_view text)
{
    return text_columns(text, nullptr);
}
