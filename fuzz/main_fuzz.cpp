// Fuzz target: zmkxpand_main on an arbitrary argument vector. The input is
// split at NUL bytes into up to MAX_ARGUMENTS arguments, and the run happens
// in a scratch directory recreated for every input with one compressed file,
// one plain file and one empty subdirectory.
//
// The program writes wherever its operands point, so every argument that it
// would take for a path (each operand, as the program itself tells operands
// from switches, and the folder of --target-directory) must stay inside the
// scratch directory: an input with one that is absolute or climbs out with
// ".." once the program's own translation has made it a host path is skipped
// before the run. After each run, no new name may have appeared in the root
// directory or in the directory the fuzzer runs in. Standard input is
// /dev/null; standard output goes to /dev/null once, at start-up, and
// standard error for the length of each run, so the console never floods;
// the sanitizers report to the real standard error all along.
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/progress.h"
#include "fuzz_scratch.h"
#include "platform/fault_seam.h"
#include "platform/platform.h"

namespace {

constexpr size_t MAX_ARGUMENTS = 6;
constexpr char COMPRESSED_NAME[] = "ABC.ZMK";
constexpr char PLAIN_NAME[] = "PLAIN.TXT";
constexpr char SUBDIRECTORY_NAME[] = "SUB";
constexpr char PLAIN_TEXT[] = "plain text, not compressed\r\n";

int null_descriptor = -1;    // /dev/null, open for writing
int errors_descriptor = -1;  // the real standard error

// The names in a directory, to see that a run added none outside the scratch
// directory.
std::vector<std::string> names_in(const std::string& directory)
{
    return list_dir(directory);
}

struct Fixture {
    std::string root;
    std::string compressed;               // the bytes of the compressed file
    std::string expanded;                 // its expansion
    std::string home;                     // the directory libFuzzer runs in
    std::vector<std::string> root_names;  // what the root directory held at the start
    std::vector<std::string> home_names;  // and what home held
};

const Fixture& fixture()
{
    static const Fixture made = [] {
        Fixture f;
        f.root = fuzz_make_scratch("zmk-main-fuzz");
        std::string vectors = std::string(ZMK_TEST_DATA) + "/vectors/";
        f.compressed = read_file(vectors + COMPRESSED_NAME);
        f.expanded = read_file(vectors + "expected/" + COMPRESSED_NAME);
        if (f.compressed.empty() || f.expanded.empty())
            fuzz_fail("cannot read the bundled vector", vectors);
        char here[4096];
        if (getcwd(here, sizeof here) == nullptr)
            fuzz_fail("cannot read the current directory");
        f.home = here;
        f.root_names = names_in("/");
        f.home_names = names_in(f.home);
        return f;
    }();
    return made;
}

// Whether the program takes the argument for a switch, as its command line
// does: "-" first, or "/" first without a second slash and naming nothing.
bool is_switch(const std::string& argument)
{
    if (!argument.empty() && argument[0] == '-')
        return true;
    if (argument.empty() || argument[0] != '/')
        return false;
    if (argument.size() == 1)
        return true;
    return std::strchr(argument.c_str() + 1, '/') == nullptr &&
           path_exists(translate_operand(argument.c_str()).c_str()) == 0;
}

// True when the path, as the program would take it from the current
// directory, could lead outside it.
bool leads_outside(const std::string& path)
{
    const std::string host = translate_operand(path.c_str());
    if (!host.empty() && host[0] == '/')
        return true;
    size_t start = 0;
    while (start <= host.size()) {
        size_t end = host.find('/', start);
        if (end == std::string::npos)
            end = host.size();
        if (host.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// True when any argument that the program would take for a path could lead
// outside the scratch directory, the current directory when this is asked.
bool may_leave_scratch(const std::vector<std::string>& arguments)
{
    constexpr char TARGET[] = "--target-directory";
    bool switches_over = false;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!switches_over && argument == "--") {
            switches_over = true;
        } else if (!switches_over && argument == TARGET) {
            if (i + 1 < arguments.size() && leads_outside(arguments[++i]))
                return true;
        } else if (!switches_over && argument.rfind(std::string(TARGET) + "=", 0) == 0) {
            if (leads_outside(argument.substr(sizeof TARGET)))
                return true;
        } else if ((switches_over || !is_switch(argument)) && leads_outside(argument)) {
            return true;
        }
    }
    return false;
}

void recreate(const Fixture& f)
{
    remove_tree(f.root, true);
    write_file(f.root + "/" + COMPRESSED_NAME, f.compressed);
    write_file(f.root + "/" + PLAIN_NAME, PLAIN_TEXT);
    make_dir(f.root + "/" + SUBDIRECTORY_NAME, 0700);
}

// A staged output's name: a dot, the output's name, this process's id, a
// serial number, ".zmk-tmp". An output the arguments name may end the same way.
bool is_temporary_name(const std::string& name)
{
    static const std::string process = "." + std::to_string(getpid()) + ".";
    return name[0] == '.' && name.find(process) != std::string::npos && fuzz_ends_with(name, ".zmk-tmp");
}

void check_no_temporary(const std::string& directory)
{
    for (const std::string& name : list_dir(directory)) {
        std::string path = directory + "/" + name;
        fuzz_check(!is_temporary_name(name), "a temporary file was left behind", path);
        if (fuzz_is_directory(path))
            check_no_temporary(path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::fflush(stdout);
    null_descriptor = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_descriptor < 0 || dup2(null_descriptor, 1) < 0)
        fuzz_fail("cannot send standard output to /dev/null");
    const int empty_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty_input < 0 || dup2(empty_input, 0) < 0)
        fuzz_fail("cannot take standard input from /dev/null");
    close(empty_input);
    errors_descriptor = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (errors_descriptor < 0)
        fuzz_fail("cannot keep standard error");
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(errors_descriptor)));
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Fixture& f = fixture();
    std::vector<std::string> arguments{"zmkxpand"};
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size() && arguments.size() <= MAX_ARGUMENTS) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    recreate(f);
    if (chdir(f.root.c_str()) != 0)
        fuzz_fail("cannot enter the scratch directory");
    if (may_leave_scratch(arguments)) {
        if (chdir(f.home.c_str()) != 0)
            fuzz_fail("cannot leave the scratch directory");
        return -1;  // not added to the corpus
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int free_descriptor = fuzz_lowest_free_descriptor();
    set_progress_sink(nullptr, 0);
    std::fflush(stderr);
    dup2(null_descriptor, 2);
    int exit_status = zmkxpand_main(static_cast<int>(arguments.size()), argv.data());
    std::fflush(stderr);
    dup2(errors_descriptor, 2);
    set_progress_sink(nullptr, 0);
    if (chdir(f.home.c_str()) != 0)
        fuzz_fail("cannot leave the scratch directory");

    fuzz_check(exit_status == 0 || exit_status == 1, "the exit status is neither 0 nor 1");
    fuzz_check(heap_blocks_in_use() == 0, "a heap block outlived the run");
    fuzz_check(fuzz_lowest_free_descriptor() == free_descriptor, "a descriptor outlived the run");
    check_no_temporary(f.root);
    fuzz_check(read_file(f.root + "/" + COMPRESSED_NAME) == f.compressed, "the compressed source was changed");
    std::string plain = read_file(f.root + "/" + PLAIN_NAME);
    fuzz_check(plain == PLAIN_TEXT || plain == f.expanded, "the plain file holds something no run could put there");
    fuzz_check(fuzz_is_directory(f.root + "/" + SUBDIRECTORY_NAME), "the subdirectory is gone");
    fuzz_check(names_in("/") == f.root_names, "a run changed the root directory");
    fuzz_check(names_in(f.home) == f.home_names, "a run changed the directory the fuzzer runs in");
    return 0;
}
