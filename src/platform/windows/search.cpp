// Directory searches over Win32: the listing of a folder, each entry as
// the host gives it, the folder part of a path, and the subfolders a walk
// descends into. Matching, masks, sorting and the searches' handles are
// ../search.cpp's.
//
// A folder is listed by its handle (GetFileInformationByHandleEx with
// FileIdBothDirectoryInfo), not by a path as FindFirstFileExW lists it: a
// walk holds each folder open and reaches nothing by its joined path again.
// Each entry comes with its stamps, sizes, attributes and file index, so a
// listing asks nothing more of the host but for a link it follows. Only
// the long names are matched, by the FAT matcher; the host's own matching
// would also match the 8.3 names it generates (LONGFI~1.TEX), which are no
// names of the files here.
//
// Names are case-insensitive here: a name looked up exactly finds its entry
// in any case, the exact lookup too, and the entry is named as the disk
// spells it. A name that reaches a file only as its 8.3 alias names none.
//
// Hidden is the attribute, as every Windows program sees it: a name that
// begins with a dot is an ordinary name here (wine marks such files hidden
// itself, as its own rule). A link (a symbolic link or junction) is looked
// through by a search by path and is an entry of its own kind, ATTR_LINK,
// where the mask names it; the subfolders of a walk never include one.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/windows/windows_internal.h"

namespace {

constexpr size_t LISTING_BUFFER_BYTES = 64 * 1024;
constexpr size_t LONGEST_NAME = 255;  // of FILEFINDBUF's name, in bytes of UTF-8

// A listing's 64-bit file index as the 128 bits that FileIdInfo gives.
FILE_ID_128 index_of(const LARGE_INTEGER& file_id)
{
    FILE_ID_128 index{};
    std::memcpy(index.Identifier, &file_id.QuadPart, sizeof file_id.QuadPart);
    return index;
}

// One entry of a listing as the host gives it.
struct ListedEntry {
    std::string name;
    HostFileFields fields;
    bool link;  // a symbolic link or junction, seen itself
    FILE_ID_128 file_index;
};

// A folder to be listed: the handle the walk holds, or one opened for the
// listing and closed with it.
struct FolderListing {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = false;
    uint64_t volume = 0;  // the folder's volume serial, which its entries share

    FolderListing() = default;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing()
    {
        if (owned)
            CloseHandle(handle);
    }
};

// Opens directory, relative to the open folder at, to be listed: false with
// the reason noted when it cannot be.
bool open_listing(HFILE at, const std::string& directory, FolderListing* listing)
{
    OpenedFile opened{};
    if (at == CURRENT_FOLDER) {
        if (!open_folder_by_path(directory.c_str(), &listing->handle, &opened))
            return false;
        listing->owned = true;
    } else if (directory == ".") {
        listing->handle = host_handle(at);
        if (!query_opened(listing->handle, &opened))
            return false;
    } else {
        const NTSTATUS status = open_in_folder(at, directory.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               FILE_DIRECTORY_FILE, &listing->handle);
        if (!NT_SUCCESS(status)) {
            if (status != STATUS_OBJECT_NAME_INVALID)
                note_status(status);
            return false;
        }
        listing->owned = true;
        if (!query_opened(listing->handle, &opened))
            return false;
    }
    listing->volume = opened.identity.device;
    return true;
}

// Hands visit every entry of the folder but "." and "..", from its start:
// REASON_NONE once all were read, or the reason of the read that failed.
template <typename Visit>
Reason read_listing(const FolderListing& listing, Visit visit)
{
    std::vector<uint64_t> buffer(LISTING_BUFFER_BYTES / sizeof(uint64_t));
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;) {
        if (fault_directory_read_fails())
            return EIO;
        if (!GetFileInformationByHandleEx(listing.handle, kind, buffer.data(), DWORD(LISTING_BUFFER_BYTES))) {
            const DWORD error = GetLastError();
            return error == ERROR_NO_MORE_FILES ? REASON_NONE : reason_of_error(error);
        }
        kind = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const std::byte*>(buffer.data());
        for (size_t offset = 0;;) {
            const auto* item = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
            const std::wstring_view wide(item->FileName, item->FileNameLength / sizeof(wchar_t));
            if (wide != L"." && wide != L"..") {
                const DWORD attributes = item->FileAttributes;
                const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(item->EaSize);
                visit(ListedEntry{narrow(wide),
                                  HostFileFields{file_time(item->CreationTime), file_time(item->LastAccessTime),
                                                 file_time(item->LastWriteTime), uint64_t(item->EndOfFile.QuadPart),
                                                 uint64_t(item->AllocationSize.QuadPart), attributes},
                                  link, index_of(item->FileId)});
            }
            if (item->NextEntryOffset == 0)
                break;
            offset += item->NextEntryOffset;
        }
    }
}

void set_name(std::string_view name, FILEFINDBUF* entry)
{
    entry->name_length = uint8_t(name.size());
    std::memcpy(entry->name, name.data(), name.size());
    entry->name[name.size()] = '\0';
}

// The entry of a link seen itself, which no stored attribute describes.
void fill_link_entry(std::string_view name, DWORD attributes, FILEFINDBUF* entry)
{
    *entry = FILEFINDBUF{};
    entry->attribute = uint16_t(ATTR_LINK | (attributes & FILE_ATTRIBUTE_HIDDEN ? ATTR_HIDDEN : 0));
    set_name(name, entry);
}

// The last component of the path the host gives an open file, as the disk
// spells it; empty when it gives none.
std::string spelling_on_disk(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
    }
    if (length == 0 || length >= path.size())
        return {};
    path.resize(length);
    const size_t separator = path.find_last_of(L"\\/");
    return narrow(separator == std::wstring::npos ? path : path.substr(separator + 1));
}

bool is_dot_name(std::string_view name)
{
    return name == "." || name == "..";
}

}  // namespace

// Windows keeps hidden in the attribute: the name's own hint (hidden) counts
// for nothing here.
Reason make_entry(HFILE at, const char* path, std::string_view name, bool /*hidden*/, bool follow, FILEFINDBUF* entry)
{
    if (name.size() > LONGEST_NAME)
        return ENAMETOOLONG;
    constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE handle = nullptr;
    const NTSTATUS status = open_in_folder(at, path, FILE_READ_ATTRIBUTES, SHARE_ALL, FILE_OPEN_REPARSE_POINT, &handle);
    // A name the host cannot hold (a wildcard, a device's) names no entry.
    if (status == STATUS_OBJECT_NAME_INVALID)
        return ENOENT;
    if (!NT_SUCCESS(status))
        return reason_of_error(RtlNtStatusToDosError(status));
    Reason reason = REASON_NONE;
    std::string spelled(name);
    OpenedFile opened{};
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        reason = follow ? REASON_NOT_REGULAR : REASON_NONE;
        *entry = FILEFINDBUF{};
        entry->attribute = ATTR_SPECIAL;
        set_name(name, entry);
        CloseHandle(handle);
        return reason;
    }
    if (!is_dot_name(name)) {
        // The name opened may be an 8.3 alias the host made, which no search
        // matches: the entry is its long name, found again in another case
        // at most.
        spelled = spelling_on_disk(handle);
        if (spelled.empty())
            spelled = name;
        else if (!listing_matches(name, spelled, true) || spelled.size() > LONGEST_NAME)
            reason = ENOENT;
    }
    const bool link = reason == REASON_NONE && is_opened_link(handle);
    if (reason == REASON_NONE && link && follow) {
        CloseHandle(handle);
        const NTSTATUS target = open_in_folder(at, path, FILE_READ_ATTRIBUTES, SHARE_ALL, 0, &handle);
        if (!NT_SUCCESS(target))
            return reason_of_error(RtlNtStatusToDosError(target));
    }
    if (reason == REASON_NONE && !query_opened(handle, &opened))
        reason = last_failure();
    CloseHandle(handle);
    if (reason != REASON_NONE)
        return reason;
    if (link && !follow) {
        fill_link_entry(spelled, opened.fields.attributes, entry);
        return REASON_NONE;
    }
    *entry = FILEFINDBUF{};
    fill_file_fields(opened.fields, entry);
    set_name(spelled, entry);
    return REASON_NONE;
}

std::vector<FILEFINDBUF> list_matches(const SearchPlace& place, std::string_view pattern, uint16_t mask, bool literal,
                                      bool* cut)
{
    std::vector<FILEFINDBUF> found;
    FolderListing listing;
    if (!open_listing(place.at, place.directory, &listing))
        return found;
    const bool follow = follows_links(mask);
    const Reason error = read_listing(listing, [&](const ListedEntry& item) {
        if (item.name.size() > LONGEST_NAME || !listing_matches(pattern, item.name, literal))
            return;
        FILEFINDBUF entry;
        if (item.link && follow) {
            // Where the link leads, as a search by path means it.
            const std::string path =
                place.at != CURRENT_FOLDER && place.directory == "." ? item.name : place.directory + '\\' + item.name;
            if (make_entry(place.at, path.c_str(), item.name, false, true, &entry) != REASON_NONE)
                return;
        } else if (item.link) {
            fill_link_entry(item.name, item.fields.attributes, &entry);
        } else {
            entry = FILEFINDBUF{};
            fill_file_fields(item.fields, &entry);
            set_name(item.name, &entry);
        }
        if (mask_admits(entry.attribute, mask))
            found.push_back(entry);
    });
    end_listing(error, &found, cut);
    return found;
}

uint16_t find_subdirectories(HFILE folder, HFILE except, std::vector<Subfolder>* subfolders)
{
    subfolders->clear();
    OpenedFile excepted{};
    const bool has_except =
        except >= 0 && host_handle(except) != INVALID_HANDLE_VALUE && query_opened(host_handle(except), &excepted);
    FolderListing listing;
    if (!open_listing(folder, ".", &listing))
        return 1;
    const Reason error = read_listing(listing, [&](const ListedEntry& item) {
        constexpr DWORD LEFT_OUT = FILE_ATTRIBUTE_HIDDEN;
        if (!(item.fields.attributes & FILE_ATTRIBUTE_DIRECTORY) || (item.fields.attributes & LEFT_OUT) || item.link)
            return;
        const FileIdentity identity = identity_of(listing.volume, item.file_index);
        if (has_except && is_same_file(identity, excepted.identity))
            return;
        subfolders->push_back(Subfolder{item.name, identity});
    });
    return end_subfolder_listing(error, subfolders);
}
