// End-to-end tests of a folder of ordinary Linux files restored as a new
// user would restore it: names with colons and backslashes, private modes,
// stamps to the nanosecond, long paths, case variants, record locks and the
// reasons of the messages. One case per behaviour, on real files in a fresh
// folder, each checking the names, bytes, mode bits and last-write times
// left behind, the exit status and both channels apart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/program_cases.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

const std::string TEXT = sample_text(1800);
const std::string ZMK = compress_file(TEXT, {"NOTES.TXT"});

// Gives the file at path below root its mode and, where given, its
// last-write time.
void set_mode(const std::string& root, const std::string& path, mode_t mode,
              std::optional<timespec> write_time = std::nullopt)
{
    const std::string full = root + "/" + path;
    chmod(full.c_str(), mode);
    if (write_time) {
        const timespec times[2] = {{0, UTIME_OMIT}, *write_time};
        utimensat(AT_FDCWD, full.c_str(), times, 0);
    }
}

void put(const std::string& root, const std::string& path, const std::string& bytes)
{
    build_tree(root, {{path, bytes}});
    set_mode(root, path, 0644);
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

// Every case with the umask a new user has, its files named every one.
void run_cases_as_a_user(const std::vector<ProgramCase>& cases)
{
    const mode_t previous_umask = umask(022);
    run_cases(cases, {.files = Named::EVERY});
    umask(previous_umask);
}

TEST(OrdinaryFiles, names_modes_dates_case_variants_and_reasons_come_out_as_a_user_expects)
{
    const timespec half_second = local_time(2024, 3, 1, 10, 10, 11, 500000000);
    const timespec before_1980 = local_time(1975, 6, 1, 12, 0, 0, 0);
    const timespec after_2107 = local_time(2150, 1, 1, 8, 30, 1, 250);
    run_cases_as_a_user({
        {.what = "a name with a colon and one with a backslash are copied under their own names",
         .setup = {{"s/backup 12:30.txt", "colon"}, {"s/a\\b.txt", "backslash"}, {"o/", ""}},
         .args = {"s/*", "o/"},
         .output = copied_line("a\\b.txt") + copied_line("backup 12:30.txt"),
         .files = {{"s/backup 12:30.txt", "colon"},
                   {"s/a\\b.txt", "backslash"},
                   {"o/backup 12:30.txt", "colon"},
                   {"o/a\\b.txt", "backslash"}}},
        {.what = "a name with a backslash named as an operand",
         .setup = {{"a\\b.txt", "backslash"}},
         .args = {"a\\b.txt", "copy.txt"},
         .output = copied_line("a\\b.txt"),
         .files = {{"a\\b.txt", "backslash"}, {"copy.txt", "backslash"}}},
        {.what = "a destination folder with a colon in its name",
         .setup = {{"N.ZMK", ZMK}, {"restore-2026-12-24T10:00/", ""}},
         .args = {"*.ZMK", "restore-2026-12-24T10:00"},
         .output = expanded_line("N.ZMK"),
         .files = {{"N.ZMK", ZMK}, {"restore-2026-12-24T10:00/NOTES.TXT", TEXT}}},
        {.what = "private files stay private, and a copy keeps its execute bits",
         .setup = {{"in/N.ZMK", ZMK}, {"in/group.dat", "group"}, {"in/tool.sh", "#!/bin/sh\n"}, {"out/", ""}},
         .args = {"in/*.*", "out"},
         .output = expanded_line("N.ZMK") + copied_line("group.dat") + copied_line("tool.sh"),
         .files = {{"in/N.ZMK", FileAfter(ZMK, 0600)},
                   {"in/group.dat", FileAfter("group", 0640)},
                   {"in/tool.sh", FileAfter("#!/bin/sh\n", 0755)},
                   {"out/NOTES.TXT", FileAfter(TEXT, 0600)},
                   {"out/group.dat", FileAfter("group", 0640)},
                   {"out/tool.sh", FileAfter("#!/bin/sh\n", 0755)}},
         .prepare = [](const std::string& root) {
             set_mode(root, "in/N.ZMK", 0600);
             set_mode(root, "in/group.dat", 0640);
             set_mode(root, "in/tool.sh", 0755);
         }},
        {.what = "a copy keeps its last-write time to the nanosecond, before 1980 and after 2107 too",
         .setup = {{"in/half.txt", "half"}, {"in/old.txt", "old"}, {"in/future.txt", "future"}, {"out/", ""}},
         .args = {"in/*.*", "out"},
         .output = copied_line("future.txt") + copied_line("half.txt") + copied_line("old.txt"),
         .files = {{"in/half.txt", FileAfter("half", 0, half_second)},
                   {"in/old.txt", FileAfter("old", 0, before_1980)},
                   {"in/future.txt", FileAfter("future", 0, after_2107)},
                   {"out/half.txt", FileAfter("half", 0, half_second)},
                   {"out/old.txt", FileAfter("old", 0, before_1980)},
                   {"out/future.txt", FileAfter("future", 0, after_2107)}},
         .prepare = [=](const std::string& root) {
             set_mode(root, "in/half.txt", 0644, half_second);
             set_mode(root, "in/old.txt", 0644, before_1980);
             set_mode(root, "in/future.txt", 0644, after_2107);
         }},
        {.what = "a name without wildcards that matches two case variants names neither",
         .setup = {{"c/ABC.ZMK", ZMK}, {"c/abc.zmk", ZMK}},
         .args = {"c/Abc.zmk", "file2"},
         .errors = read_error("expanding", "c/Abc.zmk", "names several files that differ only in case"),
         .exit_status = 1,
         .files = {{"c/ABC.ZMK", ZMK}, {"c/abc.zmk", ZMK}}},
        {.what = "a destination folder that does not exist is named",
         .setup = {{"ABC.ZMK", ZMK}},
         .args = {"ABC.ZMK", "nowhere/"},
         .output = expanding("ABC.ZMK"),
         .errors = write_error("expanding", "ABC.ZMK", "no folder 'nowhere/'"),
         .exit_status = 1,
         .files = {{"ABC.ZMK", ZMK}}},
        {.what = "a source folder written with a separator says how to name its files",
         .setup = {{"disk1/A.ZMK", ZMK}, {"out/", ""}},
         .args = {"disk1/", "out"},
         .errors = read_error("expanding", "disk1/", "is a folder: name its files, as 'disk1/*.*'"),
         .exit_status = 1,
         .files = {{"disk1/A.ZMK", ZMK}}},
        {.what = "each of several sources is a walk of its own",
         .setup = {{"LIST.DAT", "list"}, {"out/", ""}},
         .args = {"LIST.DAT", "NOPE.TXT", "out/"},
         .output = copied_line("LIST.DAT"),
         .errors = read_error("expanding", "NOPE.TXT", "No such file or directory"),
         .exit_status = 1,
         .files = {{"LIST.DAT", "list"}, {"out/LIST.DAT", "list"}}},
    });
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

pid_t lock_holder = -1;  // the process that holds the lock of the case at hand

// Ends the process that holds a case's lock.
void let_go_of_the_lock(const std::string&)
{
    end_lock_holder(lock_holder);
    lock_holder = -1;
}

// A record lock that another process holds counts as a lock on the source
// (one on an output is output_replace_test.cpp's); the files stay as they
// were.
TEST(OrdinaryFiles, a_record_lock_held_by_another_process_is_seen)
{
    auto locking = [](const char* locked) {
        return [locked](const std::string& root) {
            lock_holder = hold_record_lock(root + "/" + locked);
            ASSERT_GT(lock_holder, 0);
        };
    };
    const Files both = {{"N.ZMK", ZMK}, {"NOTES.TXT", "in use"}};
    run_cases({
        {.what = "on the source", .setup = both, .args = {"N.ZMK"}, .output = expanding("N.ZMK"),
         .errors = read_error("expanding", "N.ZMK", "in use by another process"), .exit_status = 1,
         .prepare = locking("N.ZMK"), .finish = let_go_of_the_lock},
    });
}

}  // namespace
