// Directory searches, on every host. A search (find_first_in in an open
// folder, or DosFindFirst by path) reads every matching entry of the
// directory at once into a search of its own, sorted by name, so a walk
// never sees the files it creates itself and a lookup made in the middle of
// a walk (another search) cannot move it. Names match as FAT matches them:
// ASCII case-insensitively, with "*" for any run and "?" for one character,
// on the names as the host spells them, never on any other name it keeps
// for a file.
//
// The host lists a folder and makes each entry (list_matches, make_entry);
// everything else is here: which names match, which entries a mask admits,
// the exact spelling before its case variants, a listing cut short that
// yields nothing, the sorting, and the handles of the open searches.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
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

bool same_name_folded(std::string_view a, std::string_view b)
{
    auto same = [](char x, char y) { return fold(x) == fold(y); };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// Why an entry that exists is not found under the mask.
Reason excluded_reason(const FILEFINDBUF& entry)
{
    if (entry.attribute & ATTR_DIRECTORY)
        return EISDIR;
    return (entry.attribute & (ATTR_LINK | ATTR_SPECIAL)) != 0 ? REASON_NOT_REGULAR : REASON_HIDDEN;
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
    std::string last;
    const SearchPlace place = place_of_path(path, &last);
    bool cut = false;
    return find_matches(place, last, mask, literal, &cut);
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

bool follows_links(uint16_t mask)
{
    return (mask & ATTR_LINK) == 0;
}

bool listing_matches(std::string_view pattern, std::string_view name, bool literal)
{
    if (name == "." || name == "..")
        return false;
    return literal ? same_name_folded(pattern, name) : fat_match(pattern, name);
}

void end_listing(Reason error, std::vector<FILEFINDBUF>* found, bool* cut)
{
    // A listing cut short is no listing: a part of it would pass for all.
    if (error != REASON_NONE) {
        note_failure(error);
        *cut = true;
        found->clear();
        return;
    }
    std::sort(found->begin(), found->end(),
              [](const FILEFINDBUF& a, const FILEFINDBUF& b) { return std::strcmp(a.name, b.name) < 0; });
}

uint16_t name_probed_entry(const char* path, uint16_t mask, FILEFINDBUF* entry)
{
    const std::string host = path != nullptr ? path : "";
    const std::string name = host.substr(last_component_start(host));
    if (name.empty() || name.size() > 255) {
        note_failure(ENOENT);
        return 1;
    }
    if (!mask_admits(entry->attribute, mask)) {
        note_failure(REASON_HIDDEN);
        return 1;
    }
    entry->name_length = uint8_t(name.size());
    std::memcpy(entry->name, name.c_str(), name.size() + 1);
    return 0;
}

uint16_t end_subfolder_listing(Reason error, std::vector<Subfolder>* subfolders)
{
    if (error != REASON_NONE) {
        note_failure(error);
        subfolders->clear();
        return 1;
    }
    std::sort(subfolders->begin(), subfolders->end(),
              [](const Subfolder& a, const Subfolder& b) { return a.name < b.name; });
    return 0;
}

SearchPlace place_of_path(const std::string& path, std::string* last)
{
    HostPathParts parts = split_host_path(path);
    *last = std::move(parts.name);
    return SearchPlace{CURRENT_FOLDER, std::move(parts.folder), path};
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

uint16_t find_entry(const char* path, uint16_t attribute_mask, FILEFINDBUF* entry, bool exact)
{
    const std::string host = path != nullptr ? path : "";
    if (host.empty()) {
        note_failure(ENOENT);
        return 1;
    }
    std::vector<FILEFINDBUF> matches;
    if (exact) {
        std::string last;
        const SearchPlace place = place_of_path(host, &last);
        if (last.empty() || !exact_entry(place, last, attribute_mask, &matches))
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
