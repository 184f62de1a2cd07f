// Platform services: the operating system's file, directory-search, memory
// and console calls, under the names the rest of the program uses. Nothing
// above this layer calls the host directly. What every host shares lies in
// src/platform/ itself (faults, heap, failure texts, the packed dates, the
// FAT matcher and the searches, the rules of replacing, the console); each
// host's own calls lie in src/platform/posix/ or src/platform/windows/ (as
// far as it reaches so far), and the build takes one.
//
// The calls keep the shape of the DOS-family kernel calls the program was
// designed against (DosOpen with its open flags and sharing modes,
// DosFindFirst and DosFindNext with a FILEFINDBUF, the packed dates and
// times): the transfer and the walk were written for those guarantees, and
// keeping them here is what lets the layers above stay as they were
// designed, while this layer alone knows how the host gives each guarantee.
// The host's own needs (open folders to walk and to write into, checked
// opens, staging, host paths, the kernel's copy, holes) come as further
// calls of the same plain shape.
//
// Built and tested on Linux. The calls that only some POSIX systems have
// (flock, renameat2, copy_file_range) are chosen when the program is
// configured; another POSIX system compiles without them and takes the
// fallbacks that serve file systems which refuse them anyway.
//
// A service that can fail returns 0 for success and any other value for
// failure, and callers test only for zero, unless its comment gives its
// other values a meaning of their own. The services take host paths; what
// the user typed becomes one through translate_operand, once, so that a
// name read from the disk is never searched for separators or drive letters.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using HFILE = int;      // an open file or folder
using HDIR = uint16_t;  // a directory search

// An output that keeps nothing: DosWrite takes any count on it at once,
// without a system call. It is never opened, so it is never closed.
constexpr HFILE DISCARD_HANDLE = -2;
constexpr HFILE STANDARD_INPUT = 0;  // the standard input, read as a source
// The process's current directory as an open folder: it holds the directory
// itself, not its name, so nothing done to its path moves it. A path
// relative to it is any path; closing it does nothing.
constexpr HFILE CURRENT_FOLDER = -100;

// Open flags: what to do when the file exists (low nibble) or not (high).
constexpr uint16_t OPEN_EXISTING = 0x0001;      // open it; fail if there is none
constexpr uint16_t CREATE_NEW = 0x0010;         // create it; fail if it exists
constexpr uint16_t CREATE_OR_REPLACE = 0x0012;  // create, or replace an existing file

// Open modes: access in the low bits, sharing in 0x70.
constexpr uint16_t MODE_READ_DENY_ALL = 0x0010;   // read access, others may neither read nor write
constexpr uint16_t MODE_WRITE_DENY_ALL = 0x0011;  // write access, same sharing

// Attribute bits of directory entries and file information.
constexpr uint16_t ATTR_READ_ONLY = 0x01;
constexpr uint16_t ATTR_HIDDEN = 0x02;
constexpr uint16_t ATTR_SYSTEM = 0x04;
constexpr uint16_t ATTR_DIRECTORY = 0x10;
constexpr uint16_t ATTR_ARCHIVE = 0x20;
// The host's own kinds of entry, which no stored attribute holds: a search
// whose mask names ATTR_LINK looks at each entry itself, never through a
// link, and yields a symbolic link as one; ATTR_SPECIAL admits a FIFO, a
// socket or a device.
constexpr uint16_t ATTR_LINK = 0x0100;
constexpr uint16_t ATTR_SPECIAL = 0x0200;

// One directory entry (279 bytes in its original packed form). Dates and
// times are the packed local forms: date = day | month << 5 | (year-1980) << 9,
// time = seconds/2 | minutes << 5 | hours << 11.
struct FILEFINDBUF {
    uint16_t create_date;
    uint16_t create_time;
    uint16_t access_date;
    uint16_t access_time;
    uint16_t write_date;
    uint16_t write_time;
    uint32_t file_size;  // clamped to 0xFFFFFFFF
    uint32_t file_alloc;
    uint16_t attribute;
    uint8_t name_length;  // of name, without its NUL; at most 255
    char name[256];       // the bare name, NUL-terminated, as the host spells it
};

// Level-1 file information of an open file (22 bytes in its packed form).
struct FILESTATUS {
    uint16_t create_date;
    uint16_t create_time;
    uint16_t access_date;
    uint16_t access_time;
    uint16_t write_date;
    uint16_t write_time;
    uint32_t file_size;
    uint32_t file_alloc;
    uint16_t attribute;
};

constexpr uint16_t FILE_INFO_LEVEL = 1;

// Output flags, added to a creating open's flags. OUTPUT_NAMED_BY_USER: the
// path is the output as the user named it, so a character device or a FIFO
// there is written into, and a symbolic link there that leads to one or to
// the standard output's file is followed (any other link is replaced, never
// followed); the object opened is checked to be the one looked at.
// OUTPUT_STANDARD: the output is the standard output itself; the path is not
// used.
constexpr uint16_t OUTPUT_NAMED_BY_USER = 0x0100;
constexpr uint16_t OUTPUT_STANDARD = 0x0200;
constexpr uint16_t OUTPUT_FLAG_MASK = OUTPUT_NAMED_BY_USER | OUTPUT_STANDARD;

// Why a service failed: a host error number (errno), or one of the
// program's own reasons, which lie below 0: the platform's own (the
// refusals that no host call made) from -1 to -99, and those of the layers
// above below that, each defined with its text where it arises (transfer.h
// from -100, front_internal.h from -200).
using Reason = int;
constexpr Reason REASON_NONE = 0;
constexpr Reason REASON_COMPRESSED_OUTPUT = -1;
constexpr Reason REASON_WRITTEN_BY_THIS_RUN = -2;
constexpr Reason REASON_READ_ONLY = -3;
constexpr Reason REASON_SOURCE_ITSELF = -4;
constexpr Reason REASON_IN_USE = -5;
constexpr Reason REASON_NOT_REGULAR = -6;  // a link not followed, a FIFO, a socket or a device
constexpr Reason REASON_NO_MATCH = -7;
constexpr Reason REASON_HIDDEN = -8;  // a hidden entry, which the mask of the search leaves out
constexpr Reason REASON_OUTPUT_CHANGED = -9;
constexpr Reason REASON_CASE_VARIANTS = -10;
constexpr Reason REASON_CHANGED_SINCE_PROBED = -11;  // the file opened is not the one its probe read
constexpr Reason REASON_FOLDER_CHANGED = -12;

// The reason of the latest service that failed. It is one slot that the
// next failing service overwrites: read it on the line after the call that
// failed, before any other platform call.
Reason last_failure();
// The text of a host error number or of one of the platform's own reasons,
// as the console shows it; "unknown failure" for any other.
const char* reason_text(Reason reason);

// A file as the host knows it, whatever name reached it.
struct FileIdentity {
    uint64_t device;
    uint64_t inode;
};

inline bool is_same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// The program's arguments in UTF-8, argv[0] first, read in place of main's
// argv: POSIX's argv as it came; on Windows the UTF-16 command line's, since
// the narrow argv is in the ANSI code page. *argc becomes their count; the
// array lasts as long as the process.
char** program_arguments(int* argc, char** argv);
// Whether an argument that begins with a slash may be an operand: over
// POSIX it begins an absolute path; on Windows it begins a switch, always.
#if defined(_WIN32)
constexpr bool SLASH_MAY_BEGIN_A_PATH = false;
#else
constexpr bool SLASH_MAY_BEGIN_A_PATH = true;
#endif

// Paths. The host path of an operand as the user typed it: taken as typed
// when something stands there; otherwise each backslash becomes a slash and
// a leading drive letter with its colon ("B:", "C:\\WORK") is dropped, the
// one drive of the host. dropped, when given, receives the number of
// leading characters dropped (0 or 2); the rest keeps its length. On
// Windows, whose drives are real and which reads both separators, the
// operand is the host path as typed, and nothing is dropped.
std::string translate_operand(const char* operand, size_t* dropped = nullptr);

// The room for a host path, NUL included, in bytes of UTF-8: as long as the
// host allows (PATH_MAX over POSIX; Windows counts its limit of 32,767 in
// UTF-16 units, which a path of as many bytes never exceeds).
#if defined(_WIN32)
constexpr uint16_t HOST_PATH_SIZE = 32768;
#else
constexpr uint16_t HOST_PATH_SIZE = PATH_MAX;
#endif
// The separator the program writes where it joins a folder and a name
// itself, and every separator the host reads in a path (Windows reads the
// slash as well).
#if defined(_WIN32)
constexpr char HOST_SEPARATOR = '\\';
constexpr bool is_host_separator(char c)
{
    return c == '\\' || c == '/';
}
#else
constexpr char HOST_SEPARATOR = '/';
constexpr bool is_host_separator(char c)
{
    return c == '/';
}
#endif
// The names the host can hold. Windows' names hold none of < > : " | ?
// * and end in no dot or space (it would drop them); over POSIX any byte
// but the separator and NUL may stand anywhere in a name.
#if defined(_WIN32)
constexpr bool host_name_holds(char c)
{
    return c != '<' && c != '>' && c != ':' && c != '"' && c != '|' && c != '?' && c != '*';
}
constexpr bool HOST_NAME_MAY_END_IN_DOT_OR_SPACE = false;
#else
constexpr bool host_name_holds(char /*c*/)
{
    return true;
}
constexpr bool HOST_NAME_MAY_END_IN_DOT_OR_SPACE = true;
#endif
// Whether a name, one path component, reaches a device of the host in any
// folder rather than a file: on Windows CON, PRN, AUX, NUL, COM1 to COM9
// and LPT1 to LPT9, in any case and with any extension; none over POSIX.
#if defined(_WIN32)
bool is_host_device_name(std::string_view name);
#else
constexpr bool is_host_device_name(std::string_view /*name*/)
{
    return false;
}
#endif
// The current folder as a path the program writes itself ("./").
constexpr char CURRENT_FOLDER_PATH[] = {'.', HOST_SEPARATOR, '\0'};
// Where the last component of a host path begins: after its last separator
// (or a Windows drive's colon), 0 when it has none.
size_t last_component_start(std::string_view path);
// A host path split where its last component begins: the folder that holds
// the component ("." when the path names none, the root as itself) and the
// component.
struct HostPathParts {
    std::string folder;
    std::string name;
};
HostPathParts split_host_path(const std::string& path);

// Files. The program opens its inputs with open_source and its outputs with
// create_output (below); DosRead, DosWrite and DosClose serve every handle.
uint16_t DosRead(HFILE handle, void* buffer, uint16_t capacity, uint16_t* count_read);
uint16_t DosWrite(HFILE handle, const void* buffer, uint16_t count, uint16_t* count_written);
uint16_t DosClose(HFILE handle);
// Moves up to count bytes from the open input source to output inside the
// kernel, so that a large copy does not pass every byte through this
// process twice: 0 and the count moved (0 at the source's end), both files'
// positions moved on by it. Non-zero when the kernel moved nothing: it
// offers no such copy, or not between these two files (a pipe, a device,
// another file system), or a fault plan is set, whose faults act in
// DosRead and DosWrite alone. The caller then moves the bytes through
// DosRead and DosWrite, which meet any real fault with its reason.
uint16_t kernel_copy(HFILE source, HFILE output, uint32_t count, uint32_t* count_moved);
// Keeps a sparse input's holes in its copy: where the open input source's
// position lies in a hole, moves both files' positions past it, the output
// a hole there as well (its end moved on, for a hole that ends the file),
// *passed its length; *data the bytes of data that follow up to the next
// hole or the end (0 at the end). 1 when the pair cannot keep holes (no
// regular file, a device or the standard output, a file that reports no
// length, a host without SEEK_DATA, a fault plan set): the caller then
// copies every byte. 2 when the output could not be moved on (the reason
// noted).
uint16_t pass_hole(HFILE source, HFILE output, uint64_t* passed, uint64_t* data);
uint16_t DosQFileInfo(HFILE handle, uint16_t level, FILESTATUS* info, uint16_t info_size);
// Sets the last-write date and time and the attribute bits the host keeps:
// over POSIX the read-only bit alone (the owner's write bit), on Windows
// read-only, hidden, system and archive; never the directory or volume
// bits, and no other field. A date and time both zero leave the stamp as it
// is; an output written straight into a device takes nothing.
uint16_t DosSetFileInfo(HFILE handle, uint16_t level, const FILESTATUS* info, uint16_t info_size);

// Sources. A walk opens each source's folder once and reaches everything in
// it relative to that open folder, never by the joined path again, so a
// folder renamed or swapped for a link while the run goes on can never lead
// it elsewhere.
//
// The folder at path, opened for a walk: a link the user typed there is
// followed now and never again; "" is CURRENT_FOLDER. The open asks only to
// look names up, so a folder that may be searched but not listed still
// gives the files named in it. Closed with DosClose.
uint16_t open_source_folder(const char* path, HFILE* folder);
// A subfolder that find_subdirectories found in the open folder parent,
// opened without following a link: it must be the very folder the listing
// saw, else REASON_FOLDER_CHANGED. Closed with DosClose.
struct Subfolder {
    std::string name;
    FileIdentity identity;  // as the listing saw it, without following a link
};
uint16_t open_source_subfolder(HFILE parent, const Subfolder& listed, HFILE* folder);
// The file at path in the open folder (CURRENT_FOLDER: path is any path),
// opened to be read by a transfer: a link there is followed only when
// follow says so, a FIFO's writer is never waited for, and only a regular
// file is opened (REASON_NOT_REGULAR, EISDIR for a directory). With
// expected, what is opened must be that file, as the probe saw it; anything
// else (another file, a link, a FIFO or a device swapped in) is
// REASON_CHANGED_SINCE_PROBED. A mode that denies sharing takes an exclusive
// lock and fails when another process holds any lock on the file, a record
// lock included (on Windows the deny mode is the open's share mode, and a
// file open elsewhere is in use). Closed with DosClose.
uint16_t open_source(HFILE folder, const char* path, bool follow, const FileIdentity* expected, uint16_t open_mode,
                     HFILE* handle);

// A directory that outputs are made in, opened once (a link at path is
// followed now, as the user named it, and never again) and closed with
// DosClose. Outputs made relative to it stay in it, wherever it is moved
// and whatever comes to stand at its path meanwhile.
uint16_t open_directory(const char* path, HFILE* directory);
// The directory called name in the open directory parent, opened without
// following a link there, and made first (0777 less the umask) when create
// is set and nothing stands there; made, when given, tells whether this call
// made it. Closed with DosClose.
uint16_t open_subdirectory(HFILE parent, const char* name, bool create, HFILE* directory, bool* made = nullptr);
// The identity of a directory that open_directory or open_subdirectory opened.
uint16_t open_folder_identity(HFILE directory, FileIdentity* identity);
// Removes the folder called name in the open directory parent, only when it
// is the folder made (seen without following a link) and holds nothing; 0
// when it went.
uint16_t remove_made_folder(HFILE parent, const char* name, const FileIdentity& made);
// Non-zero when anything stands at name in the open directory, a link
// that leads nowhere included.
uint16_t name_stands(HFILE directory, const char* name);
// Non-zero when what stands at name in the open directory is an output that
// this run put there.
uint16_t written_by_this_run_at(HFILE directory, const char* name);
// Under /N: notes the file that stands at name in the open directory as
// kept for a file of this run, and tells whether it was kept so before.
void note_kept_output(HFILE directory, const char* name);
uint16_t kept_by_this_run_at(HFILE directory, const char* name);
// Creates the output called name, one path component, in an open directory,
// with CREATE_NEW or CREATE_OR_REPLACE and the output flags: every look at
// what stands there, the temporary file, the commit and the clean-up are
// made relative to it. permissions are the most the new file's mode may
// allow; the umask takes its bits away as well. Windows has no mode bits: a
// new file takes its folder's permissions, and permissions mean nothing.
//
// Both flags stage the output: the bytes go to a new temporary file beside
// the name, which commit_output puts in place (CREATE_OR_REPLACE replacing
// what stands there, CREATE_NEW only where nothing stands). A close before
// the commit, or a signal, discards the temporary file, so a file that stood
// there is never harmed by an output that failed. CREATE_OR_REPLACE refuses
// a file the process has open for reading or has committed before, a
// read-only file, a file someone else holds locked, and a file that begins
// with the bytes of protected_start (REASON_COMPRESSED_OUTPUT: the caller
// says what its own inputs look like, the rules of replacing are here); both
// refuse a block device, a socket and a directory. A character device or a
// FIFO at a name the user gave (OUTPUT_NAMED_BY_USER), and the standard
// output's own file, are written straight into (the standard output through
// descriptor 1), without a lock; the commit, file information and close of
// such an output leave it as it is. A device or FIFO at any other name is
// refused. On Windows a reserved device name (is_host_device_name) is the
// device: NUL at a name the user gave is written into, as /dev/null is.
uint16_t create_output(HFILE directory, const char* name, uint16_t open_flags, uint16_t open_mode, uint32_t permissions,
                       std::string_view protected_start, HFILE* handle);
// The most an output of the open input source may allow: its read and
// write bits, and with execute its execute bits too. 0666 for none, and
// always on Windows, which has no mode bits.
uint32_t output_permissions(HFILE source, bool execute);
// Takes the standard input as an open input of the run (handle
// STANDARD_INPUT), so that its length, mode and stamp serve a copy as any
// input's do; one that is no regular file lets an output have 0666.
uint16_t adopt_standard_input();
// Non-zero when the standard input is a terminal, where nobody types a
// compressed stream.
uint16_t standard_input_is_terminal();
// The length the open input had when it was opened.
uint64_t opened_length(HFILE source);
// The level-1 file information of the open input as its open saw it,
// without asking the host again: 0, or non-zero for no open input.
uint16_t opened_file_info(HFILE source, FILESTATUS* info);
// Gives output the last-write time that the open input source had when it
// was opened, to the nanosecond; nothing for an output written into a device.
uint16_t copy_write_time(HFILE source, HFILE output);

// Puts a staged output in place of its path; no effect on other handles.
uint16_t commit_output(HFILE handle);
// Starts a new run: no output counts as written by it yet.
void forget_committed_outputs();
// Non-zero when path leads to the file open as the standard output.
uint16_t names_standard_output(const char* path);
// Non-zero when the path names an existing file or directory.
uint16_t path_exists(const char* path);
// The identity of the folder at path, a link there followed: 0, or non-zero
// when nothing or no folder stands there.
uint16_t folder_identity(const char* path, FileIdentity* identity);

// Removes the staged output in progress when SIGINT, SIGTERM, SIGHUP or
// SIGPIPE arrives, then lets the signal end the process; a file-size limit
// becomes a failed write instead of a death. On Windows Ctrl-C, Ctrl-Break
// and the console's closing do the same, ending the process with
// STATUS_CONTROL_C_EXIT; a commit under way is finished first.
void install_interruption_cleanup();
// Removes the staged output in progress, as a signal would, for a run that
// ends because memory ran out.
void discard_output_in_progress();

// Directory search. A pattern is matched as a FAT file system matches
// names: case-insensitively, "*" any run, "?" any character, and "*.*" every
// name. attribute_mask 0 finds plain files only (no hidden files, which over
// POSIX are the dot names and on Windows those of the hidden attribute; no
// directories); ATTR_DIRECTORY adds directories. The whole directory is read
// at once and yielded sorted by name, so files created during a walk never
// appear in it. Every search has its own handle.
//
// find_first_in searches the open folder for pattern, one name. A listing
// that fails part way yields nothing, with the reason of the failed read
// noted and cut set, so that no caller takes a listing cut short for a
// folder without matches; cut is clear after any other outcome.
uint16_t find_first_in(HFILE folder, const char* pattern, HDIR* search, uint16_t attribute_mask, FILEFINDBUF* entry,
                       bool* cut);
uint16_t DosFindNext(HDIR search, FILEFINDBUF* entry, uint16_t entry_size, uint16_t* entry_count);
uint16_t DosFindClose(HDIR search);

// The subfolders of the open folder, sorted by name as a search sorts its
// entries: hidden ones and links to folders left out, so a walk of a tree
// never loops, and so is the directory open as except (-1: none), so that a
// walk never enters a tree it writes into. 0, or non-zero with the reason
// noted when the folder cannot be read whole.
uint16_t find_subdirectories(HFILE folder, HFILE except, std::vector<Subfolder>* subfolders);

// One exact path, looked up literally: "?" and "*" are plain characters, and
// only when no entry has that very name does a case-insensitive match count
// (unless exact: then that very name alone). The entry's name is the
// spelling on disk. 0 when found.
uint16_t find_entry(const char* path, uint16_t attribute_mask, FILEFINDBUF* entry, bool exact = false);

// The library's descriptor-level calls, used by the probe: a plain read-only
// open of a regular file without any lock. lib_open_in opens path in the
// open folder (CURRENT_FOLDER: path is any path) and follows a link there
// only when follow says so; -1 on failure. lib_read gives the count (short
// only at the end) or -1.
int lib_open_in(HFILE folder, const char* path, bool follow);
int lib_read(int descriptor, void* buffer, unsigned count);
int lib_close(int descriptor);
// The directory entry of the file open as descriptor, named by the last
// component of path, as a search of that exact path with attribute_mask
// would yield it, without looking it up again: 0, or non-zero when the mask
// excludes it.
uint16_t lib_entry(int descriptor, const char* path, uint16_t attribute_mask, FILEFINDBUF* entry);
// The identity of the file open as descriptor, as its open saw it.
uint16_t lib_identity(int descriptor, FileIdentity* identity);
// The length of the file open as descriptor, as its open saw it: the host's
// whole length, where a directory entry's file_size stops at 0xFFFFFFFF.
uint64_t lib_length(int descriptor);

// ---- Calls by path, which only the tests and the benchmarks make ----
// The program reaches every file relative to a folder it holds open; these
// take a whole path instead, for the tests and the benchmarks, which have
// no walk.
//
// DosOpen supports the three flag and mode pairs above. OPEN_EXISTING opens
// an existing file that is no directory, a link at path followed, and a mode
// that denies sharing takes the lock that open_source takes; the creating
// flags make the output as create_output does, in the directory of path,
// their mode at most 0666 and nothing protected from being replaced.
uint16_t DosOpen(const char* path, HFILE* handle, uint16_t* action, uint32_t size, uint16_t attribute,
                 uint16_t open_flags, uint16_t open_mode);
// Deletes a file by its path (the library's file removal).
uint16_t delete_file(const char* path);
// A search by path: the pattern's last component, matched as find_first_in
// matches its pattern, in the directory that the rest of the path names.
uint16_t DosFindFirst(const char* pattern, HDIR* search, uint16_t attribute_mask, FILEFINDBUF* entry,
                      uint16_t entry_size, uint16_t* entry_count);
// lib_open_in in the current folder, a link followed.
int lib_open(const char* path);

// The largest heap block, the most a 16-bit segment gives; it also bounds
// every buffer whose size goes to a 16-bit count.
constexpr uint16_t HEAP_BLOCK_LIMIT = 65520;
// Heap blocks of up to HEAP_BLOCK_LIMIT bytes; nullptr when none can be had.
void* heap_alloc(uint32_t size);
void heap_free(void* block);

// The console: formatted output, shown before the call returns. The console
// channel is standard output, or standard error for a run whose output is
// the standard output itself; errors always go to standard error, after the
// console channel has been flushed so that the lines keep their order.
void console_select_channel(bool error_channel);
bool console_is_terminal();
void console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void console_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The run's data when it is text (a listing): always standard output, held
// in the library's buffer until an error is printed or the run ends.
void console_data(const char* format, ...) __attribute__((format(printf, 1, 2)));
// UTF-8: the character whose valid sequence begins text, and the sequence's
// length in bytes; a length of 0 where none begins there (a stray
// continuation byte, a lead byte without its continuations, an overlong
// form, a surrogate, a value above U+10FFFF, or no text at all). Every part
// of the program that reads a name as characters decodes it so.
struct Utf8Character {
    uint32_t code_point;
    size_t length;
};
Utf8Character next_utf8_character(std::string_view text);

// The columns a terminal gives text: one for each character of UTF-8 and
// for each byte that is part of none, a wide character two and a combining
// one none where the environment's locale is UTF-8 (wcwidth; on Windows,
// which has none, as the layer's own table of the console's widths says).
size_t console_columns(std::string_view text);
// Flushes standard output and gives why a write to it failed since the
// channel was selected (the first failure's reason), or REASON_NONE when
// everything reached it.
Reason console_output_failure();
