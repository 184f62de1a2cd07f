// End-to-end tests of a folder of ordinary Linux files restored as a new
// user would restore it: names with colons and backslashes, private modes,
// stamps to the nanosecond, long paths, case variants, record locks and the
// reasons of the messages. One case per behaviour, on real files in a fresh
// folder, each checking the names, bytes, mode bits and last-write times
// left behind, the exit status and both channels apart.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

const std::string TEXT = sample_text(1800);
const std::string ZMK = compress_file(TEXT, {"NOTES.TXT"});

// A file as a case expects to find it.
struct Expected {
    std::string bytes;
    mode_t mode;                         // permission bits; 0: not checked
    std::optional<timespec> write_time;  // last-write time to the nanosecond; none: not checked
};

Expected file(const std::string& bytes, mode_t mode = 0, std::optional<timespec> write_time = std::nullopt)
{
    return Expected{bytes, mode, write_time};
}

struct Case {
    const char* what;
    std::function<void(const std::string& root)> setup;
    std::vector<std::string> args;
    std::string output;  // after the banner
    std::string errors;
    int exit_status;
    std::map<std::string, Expected> files;  // every regular file under the root afterwards
};

void put(const std::string& root, const std::string& path, const std::string& bytes, mode_t mode = 0644,
         std::optional<timespec> write_time = std::nullopt)
{
    build_tree(root, {{path, bytes}});
    const std::string full = root + "/" + path;
    chmod(full.c_str(), mode);
    if (write_time) {
        const timespec times[2] = {{0, UTIME_OMIT}, *write_time};
        utimensat(AT_FDCWD, full.c_str(), times, 0);
    }
}

timespec local_time(int year, int month, int day, int hour, int minute, int second, long nanoseconds)
{
    struct tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return timespec{mktime(&fields), nanoseconds};
}

void run_cases(const std::vector<Case>& cases)
{
    const mode_t previous_umask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        c.setup(root);
        RunResult run = run_program(root, c.args);
        EXPECT_EQ(run.output, BANNER + c.output);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, c.exit_status);
        std::map<std::string, std::string> expected_bytes;
        for (const auto& [path, file] : c.files)
            expected_bytes[path] = file.bytes;
        EXPECT_EQ(describe_tree(root), describe_all(expected_bytes));
        for (const auto& [path, file] : c.files) {
            struct stat status {};
            ASSERT_EQ(stat((root + "/" + path).c_str(), &status), 0) << path;
            if (file.mode != 0) {
                EXPECT_EQ(status.st_mode & 07777, file.mode) << path;
            }
            if (file.write_time) {
                EXPECT_EQ(status.st_mtim.tv_sec, file.write_time->tv_sec) << path;
                EXPECT_EQ(status.st_mtim.tv_nsec, file.write_time->tv_nsec) << path;
            }
        }
        remove_tree(root);
    }
    umask(previous_umask);
}

TEST(OrdinaryFiles, names_modes_dates_case_variants_and_reasons_come_out_as_a_user_expects)
{
    const timespec half_second = local_time(2024, 3, 1, 10, 10, 11, 500000000);
    const timespec before_1980 = local_time(1975, 6, 1, 12, 0, 0, 0);
    const timespec after_2107 = local_time(2150, 1, 1, 8, 30, 1, 250);
    const std::vector<Case> cases = {
        {"a name with a colon and one with a backslash are copied under their own names",
         [](const std::string& root) {
             put(root, "s/backup 12:30.txt", "colon");
             put(root, "s/a\\b.txt", "backslash");
             build_tree(root, {{"o/", ""}});
         },
         {"s/*", "o/"}, copied_line("a\\b.txt") + copied_line("backup 12:30.txt"), "", 0,
         {{"s/backup 12:30.txt", file("colon")},
          {"s/a\\b.txt", file("backslash")},
          {"o/backup 12:30.txt", file("colon")},
          {"o/a\\b.txt", file("backslash")}}},
        {"a name with a backslash named as an operand",
         [](const std::string& root) { put(root, "a\\b.txt", "backslash"); }, {"a\\b.txt", "copy.txt"},
         copied_line("a\\b.txt"), "", 0, {{"a\\b.txt", file("backslash")}, {"copy.txt", file("backslash")}}},
        {"a destination folder with a colon in its name",
         [](const std::string& root) {
             put(root, "N.ZMK", ZMK);
             build_tree(root, {{"restore-2026-12-24T10:00/", ""}});
         },
         {"*.ZMK", "restore-2026-12-24T10:00"}, expanded_line("N.ZMK"), "", 0,
         {{"N.ZMK", file(ZMK)}, {"restore-2026-12-24T10:00/NOTES.TXT", file(TEXT)}}},
        {"private files stay private, and a copy keeps its execute bits",
         [](const std::string& root) {
             put(root, "in/N.ZMK", ZMK, 0600);
             put(root, "in/group.dat", "group", 0640);
             put(root, "in/tool.sh", "#!/bin/sh\n", 0755);
             build_tree(root, {{"out/", ""}});
         },
         {"in/*.*", "out"}, expanded_line("N.ZMK") + copied_line("group.dat") + copied_line("tool.sh"), "", 0,
         {{"in/N.ZMK", file(ZMK, 0600)},
          {"in/group.dat", file("group", 0640)},
          {"in/tool.sh", file("#!/bin/sh\n", 0755)},
          {"out/NOTES.TXT", file(TEXT, 0600)},
          {"out/group.dat", file("group", 0640)},
          {"out/tool.sh", file("#!/bin/sh\n", 0755)}}},
        {"a copy keeps its last-write time to the nanosecond, before 1980 and after 2107 too",
         [=](const std::string& root) {
             put(root, "in/half.txt", "half", 0644, half_second);
             put(root, "in/old.txt", "old", 0644, before_1980);
             put(root, "in/future.txt", "future", 0644, after_2107);
             build_tree(root, {{"out/", ""}});
         },
         {"in/*.*", "out"}, copied_line("future.txt") + copied_line("half.txt") + copied_line("old.txt"), "", 0,
         {{"in/half.txt", file("half", 0, half_second)},
          {"in/old.txt", file("old", 0, before_1980)},
          {"in/future.txt", file("future", 0, after_2107)},
          {"out/half.txt", file("half", 0, half_second)},
          {"out/old.txt", file("old", 0, before_1980)},
          {"out/future.txt", file("future", 0, after_2107)}}},
        {"a name without wildcards that matches two case variants names neither",
         [](const std::string& root) {
             put(root, "c/ABC.ZMK", ZMK);
             put(root, "c/abc.zmk", ZMK);
         },
         {"c/Abc.zmk", "file2"}, "",
         read_error("expanding", "c/Abc.zmk", "names several files that differ only in case"), 1,
         {{"c/ABC.ZMK", file(ZMK)}, {"c/abc.zmk", file(ZMK)}}},
        {"a destination folder that does not exist is named",
         [](const std::string& root) { put(root, "ABC.ZMK", ZMK); }, {"ABC.ZMK", "nowhere/"},
         expanding("ABC.ZMK"), write_error("expanding", "ABC.ZMK", "no folder 'nowhere/'"), 1,
         {{"ABC.ZMK", file(ZMK)}}},
        {"a source folder written with a separator says how to name its files",
         [](const std::string& root) {
             put(root, "disk1/A.ZMK", ZMK);
             build_tree(root, {{"out/", ""}});
         },
         {"disk1/", "out"}, "",
         read_error("expanding", "disk1/", "is a folder: name its files, as 'disk1/*.*'"), 1,
         {{"disk1/A.ZMK", file(ZMK)}}},
        {"each of several sources is a walk of its own",
         [](const std::string& root) {
             put(root, "LIST.DAT", "list");
             build_tree(root, {{"out/", ""}});
         },
         {"LIST.DAT", "NOPE.TXT", "out/"}, copied_line("LIST.DAT"),
         read_error("expanding", "NOPE.TXT", "No such file or directory"), 1,
         {{"LIST.DAT", file("list")}, {"out/LIST.DAT", file("list")}}},
    };
    run_cases(cases);
}

// Under /D the output keeps the time the system gave it, exactly: nothing
// is written back, not even rounded to the two seconds of the packed form.
// Of three outputs written at arbitrary moments, one at least falls off an
// even second unless the stamp is rounded.
TEST(OrdinaryFiles, under_no_date_the_output_keeps_the_time_the_system_gave_it)
{
    for (const char* source : {"N.ZMK", "PLAIN.DAT"}) {
        SCOPED_TRACE(source);
        bool unrounded = false;
        for (int attempt = 0; attempt < 3 && !unrounded; ++attempt) {
            std::string root = make_scratch_dir();
            put(root, "N.ZMK", ZMK);
            put(root, "PLAIN.DAT", "plain");
            RunResult run = run_program(root, {source, "out.txt", "/D"});
            ASSERT_EQ(run.exit_status, 0) << run.errors;
            struct stat status {};
            ASSERT_EQ(stat((root + "/out.txt").c_str(), &status), 0);
            unrounded = status.st_mtim.tv_nsec != 0 || status.st_mtim.tv_sec % 2 != 0;
            remove_tree(root);
        }
        EXPECT_TRUE(unrounded) << "every stamp lay on an even second";
    }
}

// A process that holds a record lock (lockf) on a file, until it is killed.
pid_t hold_record_lock(const std::string& path)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        int file = open(path.c_str(), O_RDWR);
        char locked = file >= 0 && lockf(file, F_LOCK, 0) == 0 ? '1' : '0';
        if (write(ready[1], &locked, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char locked = '0';
    if (read(ready[0], &locked, 1) != 1 || locked != '1') {
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        holder = -1;
    }
    close(ready[0]);
    return holder;
}

// A record lock that another process holds counts as a lock, on the source
// and on an output that would be replaced alike; the files stay as they were.
TEST(OrdinaryFiles, a_record_lock_held_by_another_process_is_seen)
{
    struct Case {
        const char* what;
        const char* locked;
        std::string errors;
    };
    const Case cases[] = {
        {"on the output", "NOTES.TXT", write_error("expanding", "N.ZMK", "in use by another process")},
        {"on the source", "N.ZMK", read_error("expanding", "N.ZMK", "in use by another process")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string root = make_scratch_dir();
        put(root, "N.ZMK", ZMK);
        put(root, "NOTES.TXT", "in use");
        pid_t holder = hold_record_lock(root + "/" + c.locked);
        ASSERT_GT(holder, 0);
        RunResult run = run_program(root, {"N.ZMK"});
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(run.output, BANNER + expanding("N.ZMK"));
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(describe_tree(root), describe_all({{"N.ZMK", ZMK}, {"NOTES.TXT", "in use"}}));
        remove_tree(root);
    }
}

}  // namespace
