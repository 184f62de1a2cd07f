// Directory searches. A search (find_first_in in an open folder, or
// DosFindFirst by path) reads every matching entry of the directory at once
// into a search of its own and sorts it by name, so a walk never sees the
// files it creates itself and a lookup made in the middle of a walk
// (another search) cannot move it. Names match as FAT matches them:
// ASCII case-insensitively, with "*" for any run and "?" for one character.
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
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_internal.h"

namespace {

struct Search {
    std::vector<FILEFINDBUF> entries;  // every match, sorted by name
    size_t next;                       // index of the entry DosFindNext yields
};

std::map<HDIR, Search> searches;  // every open search by its handle

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Wildcard match with backtracking to the last "*".
bool wildcard_match(std::string_view pattern, std::string_view name)
{
    size_t p = 0;
    size_t n = 0;
    size_t star = std::string_view::npos;
    size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// A FAT name without a dot has an empty extension, which ".*" matches and a
// trailing "." demands: so "*.*" and "A*.*" find "ABC", and "*." finds only
// names without a dot.
bool fat_match(std::string_view pattern, std::string_view name)
{
    if (wildcard_match(pattern, name))
        return true;
    if (name.find('.') != std::string_view::npos)
        return false;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
        return wildcard_match(pattern.substr(0, pattern.size() - 2), name);
    if (!pattern.empty() && pattern.back() == '.')
        return wildcard_match(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

bool has_wildcard(std::string_view text)
{
    return text.find_first_of("*?") != std::string_view::npos;
}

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

// Fills an entry from the host file at path, relative to the open
// directory at, following a link there when follow says so: REASON_NONE,
// or why a search cannot yield it (it is missing, or, where links are
// followed, neither a regular file nor a directory). Where they are not, a
// link and a FIFO, socket or device are entries of their own kinds.
Reason make_entry(int at, const char* path, std::string_view name, bool hidden, bool follow, FILEFINDBUF* entry)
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

// Why an entry that exists is not found under the mask.
Reason excluded_reason(const FILEFINDBUF& entry)
{
    if (entry.attribute & ATTR_DIRECTORY)
        return EISDIR;
    return (entry.attribute & (ATTR_LINK | ATTR_SPECIAL)) != 0 ? REASON_NOT_REGULAR : REASON_HIDDEN;
}

bool same_name_folded(std::string_view a, std::string_view b)
{
    auto same = [](char x, char y) { return fold(x) == fold(y); };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// Where a search looks: the directory to list, relative to the open folder
// at, and the path of the one entry its last component names exactly.
struct SearchPlace {
    int at;
    std::string directory;
    std::string exact;
};

// A search's look at its entries: through links, as a name the user gave
// is meant, unless the mask asks for links as entries of their own.
bool follows_links(uint16_t mask)
{
    return (mask & ATTR_LINK) == 0;
}

// Every entry of the directory whose name matches, as the mask admits them.
// A name matches the pattern as a FAT name does, or, when literal, equals
// it but for case. Nothing, with the reason noted, when the directory cannot
// be read whole; cut tells a listing that failed part way.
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
        if (name == "." || name == ".." || !(literal ? same_name_folded(pattern, name) : fat_match(pattern, name)))
            continue;
        FILEFINDBUF entry;
        if (make_entry(dirfd(listing.stream), item->d_name, name, is_hidden_name(name), follow, &entry) ==
                REASON_NONE &&
            mask_admits(entry.attribute, mask))
            found.push_back(entry);
    }
    // A listing cut short is no listing: a part of it would pass for all.
    if (error != 0) {
        note_failure(error);
        *cut = true;
        found.clear();
        return found;
    }
    std::sort(found.begin(), found.end(),
              [](const FILEFINDBUF& a, const FILEFINDBUF& b) { return std::strcmp(a.name, b.name) < 0; });
    return found;
}

// A host path split where its last component begins.
struct SplitPath {
    std::string directory;  // the directory to list: "." when none, "/" for the root
    std::string last;
};

SplitPath split_path(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return SplitPath{".", path};
    return SplitPath{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The entry of exactly this name, when it exists: found, or refused with
// the reason noted. Returns false when no entry has the name.
bool exact_entry(const SearchPlace& place, const std::string& last, uint16_t mask, std::vector<FILEFINDBUF>* found)
{
    FILEFINDBUF entry;
    const bool dots = last == "." || last == "..";
    const Reason reason =
        make_entry(place.at, place.exact.c_str(), last, !dots && is_hidden_name(last), follows_links(mask), &entry);
    if (reason == ENOENT && !dots)
        return false;
    if (reason != REASON_NONE)
        note_failure(reason);
    else if (!mask_admits(entry.attribute, mask))
        note_failure(excluded_reason(entry));
    else
        found->push_back(entry);
    return true;
}

// Every match of last, a pattern or (literal) a name, in the place, sorted
// by name; the reason noted when there is none, and cut set when the
// listing failed part way.
std::vector<FILEFINDBUF> find_matches(const SearchPlace& place, const std::string& last, uint16_t mask, bool literal,
                                      bool* cut)
{
    std::vector<FILEFINDBUF> found;
    *cut = false;
    if (last.empty()) {
        note_failure(ENOENT);
        return found;
    }
    const bool wildcard = !literal && has_wildcard(last);
    // An entry of exactly that spelling wins over its case variants.
    if (!wildcard && exact_entry(place, last, mask, &found))
        return found;
    note_failure(REASON_NONE);
    found = list_matches(place, last, mask, literal, cut);
    if (found.empty() && last_failure() == REASON_NONE)
        note_failure(wildcard ? REASON_NO_MATCH : ENOENT);
    // A name without wildcards names one file: of several spellings that all
    // differ from it, none is the one meant.
    if (!wildcard && !literal && found.size() > 1) {
        found.clear();
        note_failure(REASON_CASE_VARIANTS);
    }
    return found;
}

// The same for a host path: its directory part is the place.
std::vector<FILEFINDBUF> find_path_matches(const std::string& path, uint16_t mask, bool literal)
{
    SplitPath split = split_path(path);
    bool cut = false;
    return find_matches(SearchPlace{AT_FDCWD, std::move(split.directory), path}, split.last, mask, literal, &cut);
}

// The lowest handle no open search holds; false when all are taken.
bool free_handle(HDIR* handle)
{
    HDIR candidate = 1;
    for (const auto& [held, search] : searches) {
        if (held != candidate)
            break;
        if (candidate == UINT16_MAX)
            return false;
        ++candidate;
    }
    *handle = candidate;
    return true;
}

void set_count(uint16_t* entry_count, uint16_t count)
{
    if (entry_count != nullptr)
        *entry_count = count;
}

// A search's handle, taken before anything is looked at: 0, or 1 with the
// reason noted when none can be had.
uint16_t take_handle(const FILEFINDBUF* entry, HDIR* handle)
{
    if (entry != nullptr && free_handle(handle))
        return 0;
    note_failure(EMFILE);
    return 1;
}

// Starts the search of handle over its matches, yielding the first: 0, or
// 1 when there is none (its reason noted already).
uint16_t start_search(HDIR handle, std::vector<FILEFINDBUF> matches, HDIR* search, FILEFINDBUF* entry,
                      uint16_t* entry_count)
{
    if (matches.empty())
        return 1;
    *entry = matches.front();
    searches[handle] = Search{std::move(matches), 1};
    *search = handle;
    set_count(entry_count, 1);
    return 0;
}

}  // namespace

bool mask_admits(uint16_t attribute, uint16_t mask)
{
    constexpr uint16_t SELECTED = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY | ATTR_LINK | ATTR_SPECIAL;
    return (attribute & SELECTED & ~mask) == 0;
}

bool is_hidden_name(std::string_view name)
{
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

uint16_t find_first_in(HFILE folder, const char* pattern, HDIR* search, uint16_t attribute_mask, FILEFINDBUF* entry,
                       bool* cut)
{
    *cut = false;
    HDIR handle = 0;
    if (take_handle(entry, &handle) != 0)
        return 1;
    const std::string name = pattern != nullptr ? pattern : "";
    return start_search(handle, find_matches(SearchPlace{folder, ".", name}, name, attribute_mask, false, cut), search,
                        entry, nullptr);
}

uint16_t DosFindNext(HDIR search, FILEFINDBUF* entry, uint16_t /*entry_size*/, uint16_t* entry_count)
{
    set_count(entry_count, 0);
    const auto found = searches.find(search);
    if (found == searches.end() || entry == nullptr || found->second.next >= found->second.entries.size())
        return 1;
    *entry = found->second.entries[found->second.next++];
    set_count(entry_count, 1);
    return 0;
}

uint16_t DosFindClose(HDIR search)
{
    return searches.erase(search) == 1 ? 0 : 1;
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
    if (error != 0) {
        note_failure(error);
        subfolders->clear();
        return 1;
    }
    std::sort(subfolders->begin(), subfolders->end(),
              [](const Subfolder& a, const Subfolder& b) { return a.name < b.name; });
    return 0;
}

uint16_t find_entry(const char* path, uint16_t attribute_mask, FILEFINDBUF* entry, bool exact)
{
    const std::string host = path != nullptr ? path : "";
    if (host.empty()) {
        note_failure(ENOENT);
        return 1;
    }
    std::vector<FILEFINDBUF> matches;
    if (exact) {
        SplitPath split = split_path(host);
        if (split.last.empty() ||
            !exact_entry(SearchPlace{AT_FDCWD, std::move(split.directory), host}, split.last, attribute_mask, &matches))
            note_failure(ENOENT);
    } else {
        matches = find_path_matches(host, attribute_mask, true);
    }
    if (matches.empty())
        return 1;
    *entry = matches.front();
    return 0;
}

// The search by path, which only the tests make.
uint16_t DosFindFirst(const char* pattern, HDIR* search, uint16_t attribute_mask, FILEFINDBUF* entry,
                      uint16_t /*entry_size*/, uint16_t* entry_count)
{
    set_count(entry_count, 0);
    const std::string host = pattern != nullptr ? pattern : "";
    HDIR handle = 0;
    if (host.empty()) {
        note_failure(ENOENT);
        return 1;
    }
    if (take_handle(entry, &handle) != 0)
        return 1;
    return start_search(handle, find_path_matches(host, attribute_mask, false), search, entry, entry_count);
}
