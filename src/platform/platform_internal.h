// What the platform's own files share on every host: the open modes'
// parts, the failure slot, identities, the rules of replacing over a
// description of what stands at a name and the outputs of the run, the
// console's failure keeping, the packed dates' fields, a search's rules,
// and the fault plan's budgets; and the calls that each host's part gives
// the shared files (host_read and host_write, the console's, a search's
// listing and entries, a directory's identity), each said to be the
// host's. Nothing here names a host's own types: each host's part adds its
// own header beside its files (posix/posix_internal.h,
// windows/windows_internal.h). The layers above see only platform.h; the
// platform's own tests use these headers too, and fault_seam.h to make the
// host misbehave.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/platform.h"

// An open mode's parts: access in the low bits, sharing in 0x70, as the
// original system's calls take them.
constexpr uint16_t MODE_ACCESS_BITS = 0x0007;
constexpr uint16_t MODE_ACCESS_READ = 0x0000;
constexpr uint16_t MODE_ACCESS_WRITE = 0x0001;
constexpr uint16_t MODE_ACCESS_READ_WRITE = 0x0002;
constexpr uint16_t MODE_SHARING_BITS = 0x0070;
constexpr uint16_t MODE_DENY_ALL = 0x0010;
constexpr uint16_t MODE_DENY_WRITE = 0x0020;
constexpr uint16_t MODE_DENY_READ = 0x0030;
constexpr uint16_t MODE_DENY_NONE = 0x0040;
static_assert(MODE_READ_DENY_ALL == (MODE_ACCESS_READ | MODE_DENY_ALL) &&
                  MODE_WRITE_DENY_ALL == (MODE_ACCESS_WRITE | MODE_DENY_ALL),
              "the face's open modes are made of these parts");

// What DosOpen's action says it did.
constexpr uint16_t ACTION_EXISTED = 1;
constexpr uint16_t ACTION_CREATED = 2;

// Records why the service now failing failed: an own reason, or the C
// library's errno.
void note_failure(Reason reason);
void note_host_failure();
// A reason with its text, as the platform's tables of texts hold them, and
// the text a table gives a reason (nullptr for none).
struct ReasonText {
    Reason reason;
    const char* text;
};
template <size_t N>
const char* text_in(const ReasonText (&table)[N], Reason reason)
{
    for (const ReasonText& known : table)
        if (known.reason == reason)
            return known.text;
    return nullptr;
}
// Each host's text of a host error number, worded as the C library of a
// POSIX host words it, so that every host shows the same texts.
const char* host_error_text(Reason reason);

// Each host's own read and write under DosRead and DosWrite (files.cpp),
// which add the fault plan's budgets. host_read reads up to count bytes at
// once, an interrupted read retried: 0 and the count read (0 at the end),
// or 1 with the reason noted. host_write writes all count bytes, in as many
// writes as it takes: 0 and the count written, which falls short when the
// disk is full or a failure came after some bytes went out (the reason
// noted); 1 with the reason noted when any other failure came first.
uint16_t host_read(HFILE handle, void* buffer, uint16_t count, uint16_t* count_read);
uint16_t host_write(HFILE handle, const void* buffer, uint16_t count, uint16_t* count_written);

// A size in the 32 bits of the packed forms, clamped.
inline uint32_t clamp_size(int64_t size)
{
    return uint32_t(std::clamp<int64_t>(size, 0, 0xFFFFFFFF));
}

// What stands at an output's name, as the rules of replacing judge it
// (replace_rules.cpp); each host describes its own objects so.
enum class StandingKind {
    NOTHING,    // no entry has the name
    REGULAR,    // a regular file
    DIRECTORY,  // a directory
    LINK,       // a symbolic link, seen without following it
    DEVICE,     // a character device or a FIFO: what is written into it goes elsewhere
    OTHER,      // a block device, a socket, anything else
};

// The object at a name, or where a link the user named leads. The host
// fills the last three only where the rules read them, so that it asks no
// more of itself than they need: standard_output of a regular file and of
// a link's target, open_input and written_by_this_run of a regular file.
struct Standing {
    StandingKind kind;
    FileIdentity identity;
    bool read_only;
    bool standard_output;      // the very file open as the standard output
    bool open_input;           // a file this process has open for reading
    bool written_by_this_run;  // an output this run committed at this name (claimed_by_this_run)
};

// What a creating open does with what stands at its name.
enum class OutputCourse {
    STAGE,            // a new file, staged and put at the name by the commit (over a link there)
    REPLACE,          // the same over the regular file there, once replacement_refusal allows it
    STANDARD_OUTPUT,  // written through the standard output (after standard_output_refusal)
    DEVICE,           // the device or FIFO there, written straight into
    LINKED_DEVICE,    // the device or FIFO the user's link leads to, written straight into
    REFUSE,           // nothing is opened: the verdict's reason
};

struct OutputVerdict {
    OutputCourse course;
    Reason reason;  // REFUSE: why
};

// The verdict on what stands at an output's name (target: where a link
// there leads, looked at only when the user named it; NOTHING otherwise),
// for an output the user named or not, that may replace (CREATE_OR_REPLACE)
// or not (CREATE_NEW, no_replace).
OutputVerdict judge_output(const Standing& standing, const Standing& target, bool named_by_user, bool no_replace);
// The second look at a regular file to replace, once the host has opened
// it: what taking it for sole use met (REASON_NONE, REASON_IN_USE or a host
// error), and whether it begins with the bytes the caller protects, which
// the host reads only once nobody else can change them.
Reason replacement_refusal(Reason sole_use, bool begins_protected);
// Why the standard output may not be written into, when its file is an
// input of this run; REASON_NONE otherwise.
Reason standard_output_refusal(const Standing& standard);

// The outputs this run committed (kept false) or, under /N, kept for one of
// its files (kept true), in run_outputs.cpp: each file with the directory
// and the name it stands at. claimed_by_this_run asks after the file that
// stands at name in the open directory; forget_committed_outputs
// (platform.h) starts anew.
// Whether two names of one folder name the same entry: the same bytes over
// POSIX; on Windows the same but for case, as its file systems compare them.
#if defined(_WIN32)
bool same_host_name(std::string_view a, std::string_view b);
#else
inline bool same_host_name(std::string_view a, std::string_view b)
{
    return a == b;
}
#endif
void note_run_output(const FileIdentity& file, const FileIdentity& directory, const std::string& name, bool kept);
bool claimed_by_this_run(HFILE directory, const char* name, const FileIdentity& file, bool kept);
// Each host's identity of a directory that open_directory or
// open_subdirectory opened, or of any open folder: false when there is none.
bool directory_identity(HFILE directory, FileIdentity* identity);

// The console (console.cpp) keeps the first failed write to standard
// output: a write that did not get through (written false) for reason, or a
// call of the C library's that gave result, errno cleared before it.
void note_console_write(FILE* stream, bool written, Reason reason);
void note_library_write(FILE* stream, int result);
// Each host's console: whether a channel is a terminal (or console); and
// host_console_put, which writes formatted text to a stream whose console
// takes text in a form of its own and returns true, or returns false, and
// touches nothing, for a stream the C library's output serves.
bool host_stream_is_terminal(FILE* stream);
bool host_console_put(FILE* stream, const char* format, va_list arguments);
// The columns of text that is not all ASCII (console_columns.cpp): each
// character of UTF-8 as width gives it (one each for nullptr), each byte
// that begins none one; host_text_columns, each host's own, measures so
// with its console's widths.
size_t text_columns(std::string_view text, int (*width)(uint32_t code_point));
size_t host_text_columns(std::string_view text);

// A local date and time as the packed forms hold them: the whole year,
// month 1 to 12, day 1 to 31; each host reads its stamps into these fields
// in its own time zone.
struct LocalFields {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};
// Packs local fields, clamped to the range the packed forms can hold
// (1980-01-01 00:00:00 .. 2107-12-31 23:59:58): a year before 1980 packs as
// the range's first moment, one after 2107 as its last.
void pack_local_time(const LocalFields& local, uint16_t* date, uint16_t* time);
// The packed fields read as a time in UTC, in seconds since 1970 (the local
// wall time that the host's zone then places), normalised as timegm
// normalises fields that name no real moment: month 13 is January of the
// next year, day 0 the last of the month before, 24:00 the next day's start.
int64_t packed_wall_seconds(uint16_t date, uint16_t time);

// A search's rules for an entry (search.cpp): the mask names which of
// hidden, system and directory it may carry; a name that begins with a dot
// is hidden where the host hides by name (POSIX: the Windows part hides by
// the attribute alone); a search looks through links unless its mask names
// ATTR_LINK.
bool mask_admits(uint16_t attribute, uint16_t mask);
bool is_hidden_name(std::string_view name);
bool follows_links(uint16_t mask);
// Whether a listed name is one a search yields by its name: never "." or
// "..", and otherwise as a FAT name matches the pattern or, when literal,
// the same name but for ASCII case.
bool listing_matches(std::string_view pattern, std::string_view name, bool literal);
// Ends a listing of matches: one that a failed read (error) cut short
// yields nothing, with the reason noted and cut set, since a part of it
// would pass for the whole folder; a whole one is sorted by name.
void end_listing(Reason error, std::vector<FILEFINDBUF>* found, bool* cut);

// Where a search looks: the directory to list, relative to the open folder
// at ("." the folder itself), and the path of the one entry that the last
// component names exactly, relative to at as well.
struct SearchPlace {
    HFILE at;
    std::string directory;
    std::string exact;
};

// Each host's part of a search. make_entry fills an entry from the host
// file at path in the open folder at, following a link there when follow
// says so: REASON_NONE, or why a search cannot yield it (it is missing, or,
// where links are followed, neither a regular file nor a directory); where
// they are not, a link and a FIFO, socket or device are entries of their
// own kinds. list_matches lists the place's directory: every entry whose
// name listing_matches, as the mask admits them, ended by end_listing; with
// the reason noted when the directory cannot be read.
Reason make_entry(HFILE at, const char* path, std::string_view name, bool hidden, bool follow, FILEFINDBUF* entry);
std::vector<FILEFINDBUF> list_matches(const SearchPlace& place, std::string_view pattern, uint16_t mask, bool literal,
                                      bool* cut);
// Where a search by path looks (search.cpp): relative to the current
// folder, in the folder part as the host splits the path, and last the
// path's last component, the name or pattern to look for.
SearchPlace place_of_path(const std::string& path, std::string* last);
// Names the entry of a file that the probe opened, its fields filled, by
// the last component of path, once the mask admits it: 0, or 1 with the
// reason noted (REASON_HIDDEN for an entry the mask leaves out).
uint16_t name_probed_entry(const char* path, uint16_t mask, FILEFINDBUF* entry);
// Ends a listing of subfolders as end_listing ends one of matches: with
// error (the reason of a failed read), nothing and non-zero, the reason
// noted; else 0, sorted by name.
uint16_t end_subfolder_listing(Reason error, std::vector<Subfolder>* subfolders);

// The fault plan's budgets: how many more bytes DosRead may deliver and
// DosWrite may accept (UINT64_MAX without a limit), and what they used.
uint64_t fault_read_room();
void fault_note_read(uint64_t count);
uint64_t fault_write_room();
void fault_note_write(uint64_t count);
bool fault_heap_refuses(uint32_t size);
bool fault_plan_denies_exclusive_rename();
void fault_pause(PausePoint point);
bool fault_directory_read_fails();
// Whether any plan is set, so that a service takes its plain path, where
// the faults act.
bool fault_plan_active();
