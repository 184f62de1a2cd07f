// What --help shows after the usage text: the forms and switches that this
// host adds, one line each, in the usage text's layout, and where the rest
// is told. /? and /H show the usage text alone.
#include "front/front_internal.h"

const char* const HELP_ADDITIONS =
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
