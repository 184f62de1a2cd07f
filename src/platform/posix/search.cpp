// Directory searches over POSIX: the listing of a folder (readdir, from a
// descriptor opened relative to the folder a walk holds), each entry as
// fstatat sees it, the folder part of a path, and the subfolders a walk
// descends into. Matching, masks, sorting and the searches' handles are
// ../search.cpp's.
//
// A search by path looks through links, as a name the user gave is meant,
// and finds only regular files and directories: a FIFO, socket, device or
// dangling link is skipped, since whoever opens what it yields must never
// hang on it. A walk searches the folders it opened and looks at each entry
// itself: a link or a special file is an entry of its own kind, which the
// walk passes over, and never leads the walk elsewhere.
//
// A directory read that fails part way fails the whole listing: the entries
// read before it are a part that would pass for the whole folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

// A folder open for one listing; closed with the listing.
struct FolderListing {
    DIR* stream = nullptr;

    FolderListing() = default;
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing()
    {
        if (stream != nullptr)
            closedir(stream);
    }
};

// Opens directory, relative to the open folder at, to be listed: false with
// the reason noted when it cannot be.
bool open_listing(int at, const char* directory, FolderListing* listing)
{
    const int descriptor = openat(at, directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
        listing->stream = fdopendir(descriptor);
    if (listing->stream != nullptr)
        return true;
    note_host_failure();
    if (descriptor >= 0)
        close(descriptor);
    return false;
}

// The listing's next entry, or nullptr at its end and after a read that
// failed, whose reason error then holds (0 at the end).
const dirent* next_entry(FolderListing* listing, int* error)
{
    if (fault_directory_read_fails()) {
        *error = EIO;
        return nullptr;
    }
    errno = 0;
    const dirent* item = readdir(listing->stream);
    *error = item == nullptr ? errno : 0;
    return item;
}

}  // namespace

Reason make_entry(HFILE at, const char* path, std::string_view name, bool hidden, bool follow, FILEFINDBUF* entry)
{
    struct stat status {};
    if (name.size() > 255)
        return ENAMETOOLONG;
    if (fstatat(at, path, &status, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool file_or_folder = S_ISREG(status.st_mode) || S_ISDIR(status.st_mode);
    if (follow && !file_or_folder)
        return REASON_NOT_REGULAR;
    *entry = FILEFINDBUF{};
    if (file_or_folder)
        fill_file_fields(status, hidden, entry);
    else
        entry->attribute = uint16_t((S_ISLNK(status.st_mode) ? ATTR_LINK : ATTR_SPECIAL) | (hidden ? ATTR_HIDDEN : 0));
    entry->name_length = uint8_t(name.size());
    std::memcpy(entry->name, name.data(), name.size());
    entry->name[name.size()] = '\0';
    return REASON_NONE;
}

std::vector<FILEFINDBUF> list_matches(const SearchPlace& place, std::string_view pattern, uint16_t mask, bool literal,
                                      bool* cut)
{
    std::vector<FILEFINDBUF> found;
    FolderListing listing;
    if (!open_listing(place.at, place.directory.c_str(), &listing))
        return found;
    const bool follow = follows_links(mask);
    int error = 0;
    while (const dirent* item = next_entry(&listing, &error)) {
        const std::string_view name = item->d_name;
        if (!listing_matches(pattern, name, literal))
            continue;
        FILEFINDBUF entry;
        if (make_entry(dirfd(listing.stream), item->d_name, name, is_hidden_name(name), follow, &entry) ==
                REASON_NONE &&
            mask_admits(entry.attribute, mask))
            found.push_back(entry);
    }
    end_listing(error, &found, cut);
    return found;
}

uint16_t find_subdirectories(HFILE folder, HFILE except, std::vector<Subfolder>* subfolders)
{
    subfolders->clear();
    struct stat excepted {};
    const bool has_except = except >= 0 && fstat(except, &excepted) == 0;
    FolderListing listing;
    if (!open_listing(folder, ".", &listing))
        return 1;
    int error = 0;
    while (const dirent* item = next_entry(&listing, &error)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || is_hidden_name(name) ||
            (item->d_type != DT_DIR && item->d_type != DT_UNKNOWN))
            continue;
        // The entry itself, not where a link leads: a link to a folder is
        // no subfolder of this tree. Its identity is what the descent into
        // it must find again.
        struct stat status {};
        if (fstatat(dirfd(listing.stream), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || (has_except && is_same_file(identity_of(excepted), status)))
            continue;
        subfolders->push_back(Subfolder{std::string(name), identity_of(status)});
    }
    return end_subfolder_listing(error, subfolders);
}
