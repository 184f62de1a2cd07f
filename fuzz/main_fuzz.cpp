// Fuzz target: zmkxpand_main on an arbitrary argument vector. The input is
// split at NUL bytes into up to MAX_ARGUMENTS arguments, and the run happens
// in a scratch directory recreated for every input with one compressed file,
// one plain file and one empty subdirectory.
//
// The program writes wherever its operands point, so inputs whose operands
// could leave the scratch directory (an absolute path, a drive-letter path
// that becomes one, any "..") are skipped before the run. Standard output
// goes to /dev/null once, at start-up, and standard error for the length of
// each run, so the console never floods; the sanitizers report to the real
// standard error all along.
//
// After each run: the exit status is 0 or 1; no temporary file is left
// anywhere in the tree; the compressed source is never changed (nothing may
// replace a file with its own expansion, and a copy never replaces a file);
// the plain file is unchanged or holds exactly the expansion that a run could
// legitimately put there; no descriptor or heap block outlives the run.
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/progress.h"
#include "fuzz_scratch.h"
#include "platform/fault_seam.h"

namespace {

constexpr size_t MAX_ARGUMENTS = 6;
constexpr char COMPRESSED_NAME[] = "ABC.ZMK";
constexpr char PLAIN_NAME[] = "PLAIN.TXT";
constexpr char SUBDIRECTORY_NAME[] = "SUB";
constexpr char PLAIN_TEXT[] = "plain text, not compressed\r\n";

int null_descriptor = -1;    // /dev/null, open for writing
int errors_descriptor = -1;  // the real standard error

struct Fixture {
    std::string root;
    std::string compressed;  // the bytes of the compressed file
    std::string expanded;    // its expansion
    std::string home;        // the directory libFuzzer runs in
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
        return f;
    }();
    return made;
}

// Where the host's path functions would look for an operand: backslashes are
// slashes, and a leading drive letter with its colon is dropped.
std::string host_form(const std::string& argument)
{
    std::string path = argument;
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.erase(0, 2);
    return path;
}

// True when the program could take the argument for a path outside the
// scratch directory.
bool may_leave_scratch(const std::string& argument)
{
    if (!argument.empty() && argument[0] == '-')
        return false;  // always a switch
    std::string path = host_form(argument);
    if (path.find("..") != std::string::npos)
        return true;
    if (path.empty() || path[0] != '/')
        return false;
    // A switch only while it holds no second slash and names nothing.
    struct stat info;
    return argument[0] != '/' || std::strchr(argument.c_str() + 1, '/') != nullptr || stat(path.c_str(), &info) == 0;
}

void recreate(const Fixture& f)
{
    remove_tree(f.root, true);
    write_file(f.root + "/" + COMPRESSED_NAME, f.compressed);
    write_file(f.root + "/" + PLAIN_NAME, PLAIN_TEXT);
    mkdir((f.root + "/" + SUBDIRECTORY_NAME).c_str(), 0700);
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
    for (size_t i = 1; i < arguments.size(); ++i)
        if (may_leave_scratch(arguments[i]))
            return -1;  // not added to the corpus

    recreate(f);
    if (chdir(f.root.c_str()) != 0)
        fuzz_fail("cannot enter the scratch directory");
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
    return 0;
}
