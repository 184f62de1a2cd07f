// Directory searches. DosFindFirst reads every matching entry of the
// directory at once into a search of its own and sorts it by name, so a walk
// never sees the files it creates itself and a lookup made in the middle of
// a walk (another search) cannot move it. Names match as FAT matches them:
// ASCII case-insensitively, with "*" for any run and "?" for one character.
// Only regular files and directories are found; a FIFO, socket, device or
// dangling link is skipped, since whoever opens what a walk yields must
// never hang on it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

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

// Fills an entry from the host file at path, relative to the open
// directory at: REASON_NONE, or why a search cannot yield it (it is
// missing, or neither a regular file nor a directory).
Reason make_entry(int at, const char* path, std::string_view name, bool hidden, FILEFINDBUF* entry)
{
    struct stat status {};
    if (name.size() > 255)
        return ENAMETOOLONG;
    if (fstatat(at, path, &status, 0) != 0)
        return errno;
    if (!(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
        return REASON_NOT_REGULAR;
    *entry = FILEFINDBUF{};
    fill_file_fields(status, hidden, entry);
    entry->name_length = uint8_t(name.size());
    std::memcpy(entry->name, name.data(), name.size());
    entry->name[name.size()] = '\0';
    return REASON_NONE;
}

// Why an entry that exists is not found under the mask.
Reason excluded_reason(const FILEFINDBUF& entry)
{
    return (entry.attribute & ATTR_DIRECTORY) != 0 ? EISDIR : REASON_HIDDEN;
}

bool same_name_folded(std::string_view a, std::string_view b)
{
    auto same = [](char x, char y) { return fold(x) == fold(y); };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// Every entry of the directory whose name matches, as the mask admits them.
// A name matches the pattern as a FAT name does, or, when literal, equals
// it but for case. Sets errno's reason when the directory cannot be read.
std::vector<FILEFINDBUF> list_matches(const std::string& directory, std::string_view pattern, uint16_t mask,
                                      bool literal)
{
    std::vector<FILEFINDBUF> found;
    DIR* stream = opendir(directory.c_str());
    if (stream == nullptr) {
        note_host_failure();
        return found;
    }
    while (const dirent* item = readdir(stream)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || !(literal ? same_name_folded(pattern, name) : fat_match(pattern, name)))
            continue;
        FILEFINDBUF entry;
        if (make_entry(dirfd(stream), item->d_name, name, is_hidden_name(name), &entry) == REASON_NONE &&
            mask_admits(entry.attribute, mask))
            found.push_back(entry);
    }
    closedir(stream);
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
bool exact_entry(const std::string& path, const std::string& last, uint16_t mask, std::vector<FILEFINDBUF>* found)
{
    FILEFINDBUF entry;
    const bool dots = last == "." || last == "..";
    const Reason reason = make_entry(AT_FDCWD, path.c_str(), last, !dots && is_hidden_name(last), &entry);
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

// Every match of a host pattern, sorted by name; the reason noted when
// there is none. literal looks the last component up as a name, not a pattern.
std::vector<FILEFINDBUF> find_matches(const std::string& pattern, uint16_t mask, bool literal)
{
    const SplitPath split = split_path(pattern);
    std::vector<FILEFINDBUF> found;
    if (split.last.empty()) {
        note_failure(ENOENT);
        return found;
    }
    const bool wildcard = !literal && has_wildcard(split.last);
    // An entry of exactly that spelling wins over its case variants.
    if (!wildcard && exact_entry(pattern, split.last, mask, &found))
        return found;
    note_failure(REASON_NONE);
    found = list_matches(split.directory, split.last, mask, literal);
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

}  // namespace

bool mask_admits(uint16_t attribute, uint16_t mask)
{
    constexpr uint16_t SELECTED = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY;
    return (attribute & SELECTED & ~mask) == 0;
}

bool is_hidden_name(std::string_view name)
{
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

uint16_t DosFindFirst(const char* pattern, HDIR* search, uint16_t attribute_mask, FILEFINDBUF* entry,
                      uint16_t /*entry_size*/, uint16_t* entry_count)
{
    set_count(entry_count, 0);
    const std::string host = pattern != nullptr ? pattern : "";
    HDIR handle = 0;
    if (host.empty() || entry == nullptr || !free_handle(&handle)) {
        note_failure(host.empty() ? ENOENT : EMFILE);
        return 1;
    }
    std::vector<FILEFINDBUF> matches = find_matches(host, attribute_mask, false);
    if (matches.empty())
        return 1;
    *entry = matches.front();
    searches[handle] = Search{std::move(matches), 1};
    *search = handle;
    set_count(entry_count, 1);
    return 0;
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

uint16_t find_subdirectories(const char* path, HFILE except, std::vector<std::string>* names)
{
    names->clear();
    struct stat excepted {};
    const bool has_except = except >= 0 && fstat(except, &excepted) == 0;
    DIR* stream = opendir(path != nullptr && path[0] != '\0' ? path : ".");
    if (stream == nullptr) {
        note_host_failure();
        return 1;
    }
    while (const dirent* item = readdir(stream)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || is_hidden_name(name))
            continue;
        // The entry's own type, without following a link: a link to a
        // directory is no subdirectory of this tree.
        bool directory = item->d_type == DT_DIR;
        struct stat status {};
        const bool looked = (item->d_type == DT_UNKNOWN || (has_except && item->d_ino == excepted.st_ino)) &&
                            fstatat(dirfd(stream), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (item->d_type == DT_UNKNOWN)
            directory = looked && S_ISDIR(status.st_mode);
        if (directory && looked && has_except && is_same_file(identity_of(excepted), status))
            continue;
        if (directory)
            names->emplace_back(name);
    }
    closedir(stream);
    std::sort(names->begin(), names->end());
    return 0;
}

uint16_t find_entry(const char* path, uint16_t attribute_mask, FILEFINDBUF* entry)
{
    const std::string host = path != nullptr ? path : "";
    if (host.empty()) {
        note_failure(ENOENT);
        return 1;
    }
    std::vector<FILEFINDBUF> matches = find_matches(host, attribute_mask, true);
    if (matches.empty())
        return 1;
    *entry = matches.front();
    return 0;
}
