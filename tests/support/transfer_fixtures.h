// Fixtures for the end-to-end tests of whole transfers: the texts a run
// prints (the banner, the usage text, status lines and failure messages),
// and the making and listing of a whole scratch tree.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// The two banner lines and the empty line that open every run.
extern const char* const BANNER;

// The usage text that /? shows and every usage error begins with, the
// line that follows "Invalid parameter", and what --help adds. Inline, so
// that a test's own constants may be built from them.
inline const std::string USAGE =
    "USAGE: ZMKXPAND file1 [path|file2] [/C] [/Q] [/?]\n"
    "Expand 'file1' into the directory 'path' or 'file2'.\n"
    "       /C    Do not copy non-compressed files\n"
    "       /Q    Quiet mode (no status messages)\n"
    "       /?    Show this help message\n"
    "\n";
inline const std::string QUOTE_HINT = "Quote a pattern ('*.ZMK') or end the list with a directory.\n";
// What --help shows after the usage text.
inline const std::string HELP_ADDITIONS =
    "Also:\n"
    "       /D    Keep the date and time the system gives the outputs (--no-date)\n"
    "       /A    Keep the attribute the outputs' creation gives (--no-attribute)\n"
    "       /S    Subdirectories too, outputs in the same folders (--recursive);\n"
    "             a destination that does not exist is made (its parent must exist)\n"
    "       /K    Go on after a failed file, count the failures (--keep-going)\n"
    "       /N    Never replace: an output that exists is kept (--no-clobber)\n"
    "       /L    List what a restore would do, writing nothing (--list)\n"
    "       /T    Test every compressed file in memory, writing nothing (--test);\n"
    "             with no checksum in the format, it catches a cut file, a wrong\n"
    "             length or bytes appended, but not a byte changed in a stream\n"
    "       --json   With /L or /T: one JSON object a file, names exact, for scripts\n"
    "       --target-directory=DIR   DIR the destination, every operand a source\n"
    "       --    End the switches: every later argument is an operand\n"
    "       --version   Show the version\n"
    "       --no-copy, --quiet   /C and /Q by their long names\n"
    "A switch is one letter after / or -: write /S /K, not -sk (which is /S).\n"
    "ZMKXPAND file1 file2 ... path   Several sources, each in turn, into 'path'\n"
    "ZMKXPAND /S disk1 disk2 path    Each folder into a folder of its name in 'path'\n"
    "ZMKXPAND file1 [file2 ...] -    Each file in turn to standard output\n"
    "ZMKXPAND - [path|file2|-]       The source read from standard input\n"
    "ZMKXPAND /L --json '*.ZMK' | jq .output   Output names, read from JSON Lines\n"
    "\n"
    "More in the manual: man zmkxpand (man/zmkxpand.1 among the sources).\n";

// A file's status line as the program begins it ("%-12s expanding ", the
// name padded to twelve columns) and as a successful transfer ends it.
std::string expanding(const std::string& name);
std::string copying(const std::string& name);
std::string expanded_line(const std::string& name);
std::string copied_line(const std::string& name);
// The status line of a file that a test (/T) passes.
std::string tested_line(const std::string& name);
// The status line of a file that /N passes over.
std::string kept_line(const std::string& name);

// The final failure messages as standard error gets them: kind is
// "expanding" or "copying", a read error names the source path, a write
// error the entry's name.
std::string read_error(const std::string& kind, const std::string& path, const std::string& reason);
std::string write_error(const std::string& kind, const std::string& name, const std::string& reason);
// The same as a run that goes on after a failure shows them: on a line of
// their own, the file's status line ended before.
std::string read_error_line(const std::string& kind, const std::string& path, const std::string& reason);
std::string write_error_line(const std::string& kind, const std::string& name, const std::string& reason);

// Makes the entries under root, parents as needed: a path ending in '/' is
// a directory, any other a file with its bytes.
void build_tree(const std::string& root, const std::vector<std::pair<std::string, std::string>>& entries);

// Every regular file and symbolic link under root, by its path relative to
// root, with its bytes (a link's bytes are its target); directories are
// walked, not listed. Dot names (a staged temporary file) are included.
std::map<std::string, std::string> list_tree(const std::string& root);

// The bytes themselves when short, else their length and a checksum, so that
// a test failure over big files prints lines, not pages.
std::string describe(const std::string& bytes);
// list_tree with every content put through describe.
std::map<std::string, std::string> describe_tree(const std::string& root);
// The same for a table of expected files.
std::map<std::string, std::string> describe_all(std::map<std::string, std::string> files);

// Takes away or gives back the owner's write permission.
void set_read_only(const std::string& path, bool read_only);
