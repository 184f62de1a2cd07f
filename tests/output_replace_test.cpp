// End-to-end test of what an output may replace, in one table: for each
// thing that can stand at an output path (an ordinary file, a compressed
// file, a file this run wrote, a locked file, a read-only file, the source
// itself, a folder, a socket, a device, a FIFO, a link), what an expansion or
// a copy does to it, without /N and with it. A refusal is a failed
// creation that leaves whatever stood there as it was, bytes, mode and
// stamp; under /N whatever stands is kept and that is no failure, but an
// output of this same run is no earlier file to keep. The real program runs
// in a fresh folder a case and every entry left is checked; a case names
// only the files its run writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/lzhuf_encoder.h"
#include "support/packed_stamps.h"
#include "support/program_cases.h"
#include "support/sample_text.h"
#include "support/scratch.h"
#include "support/transfer_fixtures.h"

namespace {

const std::string NOTES_TEXT = sample_text(3000);
const std::string NOTES_ZMK = compress_file(NOTES_TEXT, {"NOTES.TXT"});

// Sources big enough that a transfer takes more than one buffer, and an
// older file with a stamp of its own at the output path.
const std::string BIG_TEXT = sample_noise(100000);
const std::string BIG_ZMK = compress_file(BIG_TEXT, {"NOTES.TXT", 0x20, 0x6cb5, 0x1ab1});
const std::string BIG_PLAIN = sample_noise(100000, 5);
const std::string OLD_BYTES = "what stood at the output path before the run";

int held = -1;          // a descriptor the case at hand holds open: a lock, a bound socket
int lock_holder = -1;  // the process that holds a record lock for the case at hand

// What a case held is let go once its run has ended.
void let_go(const std::string&)
{
    if (held >= 0)
        close(held);
    held = -1;
    end_lock_holder(lock_holder);
    lock_holder = -1;
}

// The file at path, below the case's folder, held with a shared lock by this
// process, which is another process than the program's.
auto shared_lock(std::string path)
{
    return [path](const std::string& root) {
        held = open((root + "/" + path).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_SH), 0);
    };
}

// The file at path held with a record lock by a process of its own.
auto record_lock(std::string path)
{
    return [path](const std::string& root) {
        lock_holder = hold_record_lock(root + "/" + path);
        ASSERT_GT(lock_holder, 0);
    };
}

// The file at path given an old stamp and made read-only or writable.
auto older(std::string path, bool read_only)
{
    return [path, read_only](const std::string& root) {
        set_file_stamp(root + "/" + path, pack_date(2001, 2, 3), pack_time(4, 5, 6));
        set_read_only(root + "/" + path, read_only);
    };
}

// A symbolic link at link, below the case's folder, that leads to target.
auto link_to(std::string target, std::string link)
{
    return [target, link](const std::string& root) {
        ASSERT_EQ(symlink(target.c_str(), (root + "/" + link).c_str()), 0);
    };
}

// A hard link at link to the file at path.
auto hard_link(std::string path, std::string link)
{
    return [path, link](const std::string& root) {
        ASSERT_EQ(::link((root + "/" + path).c_str(), (root + "/" + link).c_str()), 0);
    };
}

// A FIFO at path.
auto fifo_at(std::string path)
{
    return [path](const std::string& root) { ASSERT_EQ(mkfifo((root + "/" + path).c_str(), 0666), 0); };
}

// A socket bound at path, held open for the run.
auto socket_at(std::string path)
{
    return [path](const std::string& root) {
        held = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string full = root + "/" + path;
        ASSERT_LT(full.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, full.c_str());
        ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    };
}

// The links a user may name as the output: to the standard output, to
// descriptor 1 and to /dev/null.
void links_to_devices(const std::string& root)
{
    ASSERT_EQ(symlink("/proc/self/fd/1", (root + "/stdout-link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/fd/1", (root + "/fd1-link").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", (root + "/null-link").c_str()), 0);
}

TEST(WhatAnOutputMayReplace, each_thing_at_the_output_path_without_and_with_no_clobber)
{
    const std::string abc_zmk = compress_file(sample_text(1500), {"ABC.TXT"});
    const std::string b_text = sample_text(700);
    const std::string b_zmk = compress_file(b_text, {"B.TXT"});
    const std::string a_storing_b = compress_file(sample_text(900), {"B.ZMK"});
    const std::string first = sample_text(400);
    const std::string second = sample_noise(400, 3);
    const Files two_records_one_name = {{"ONE.ZMK", compress_file(first, {"SAME.TXT"})},
                                        {"TWO.ZMK", compress_file(second, {"SAME.TXT"})},
                                        {"out/", ""}};
    const Files a_copy_then_its_name = {{"A.TXT", first}, {"B.ZMK", compress_file(second, {"A.TXT"})}, {"out/", ""}};
    const std::string in_use = "in use by another process";
    const std::string n_zmk = compress_file(sample_text(1800), {"NOTES.TXT"});
    const std::string fifo_text = sample_text(2500);
    const Files notes = {{"NOTES.ZMK", NOTES_ZMK}, {"NOTES.TXT", "in use"}};
    const Files big_and_old = {{"NOTES.ZMK", BIG_ZMK}, {"OUT/NOTES.TXT", OLD_BYTES}};
    const Files plain_and_old = {{"LIST.DAT", BIG_PLAIN}, {"OUT/LIST.DAT", OLD_BYTES}};
    const Files in_and_out = {{"IN.ZMK", NOTES_ZMK}, {"OUT/", ""}};
    const Files notes_and_keep = {{"NOTES.ZMK", NOTES_ZMK}, {"KEEP", "kept"}, {"out/", ""}};
    const Files abc_and_text = {{"ABC.ZMK", abc_zmk}, {"TEXT.ZMK", NOTES_ZMK}};
    const Files a_and_b = {{"A.ZMK", a_storing_b}, {"B.ZMK", b_zmk}};
    const Files notes_and_folder = {{"NOTES.ZMK", NOTES_ZMK}, {"out/NOTES.TXT/", ""}};
    const Files notes_into_out = {{"NOTES.ZMK", NOTES_ZMK}, {"out/", ""}};
    const Files in_and_target = {{"IN.ZMK", NOTES_ZMK}, {"TARGET", "target bytes"}, {"OUT/", ""}};
    const Files x_and_shared = {{"X.ZMK", compress_file(fifo_text, {"ABC.TXT"})}, {"shared/", ""}};
    const std::string compressed = "would replace a compressed file";
    const std::string not_regular = "not a regular file";
    const std::string console = BANNER + expanded_line("NOTES.ZMK");
    const RunOptions into_log = {.output_file = "{dir}/log"};
    run_cases({
        // An ordinary file.
        {.what = "an ordinary file is replaced", .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"NOTES.TXT", "old notes"}},
         .args = {"NOTES.ZMK"}, .output = expanded_line("NOTES.ZMK"), .files = {{"NOTES.TXT", NOTES_TEXT}}},
        {.what = "an ordinary file under /N is kept", .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"NOTES.TXT", "old notes"}},
         .args = {"/N", "NOTES.ZMK"}, .output = kept_line("NOTES.ZMK")},

        // A compressed file.
        {.what = "a compressed file: the shell gave the second match of *.ZMK as the output file",
         .setup = abc_and_text, .args = {"ABC.ZMK", "TEXT.ZMK"}, .output = expanding("ABC.ZMK"),
         .errors = write_error("expanding", "ABC.ZMK", compressed), .exit_status = 1},
        {.what = "a compressed file named as the output, under /N", .setup = abc_and_text,
         .args = {"ABC.ZMK", "TEXT.ZMK", "/N"}, .output = kept_line("ABC.ZMK")},
        {.what = "a compressed file: a record that stores the name of another source",
         .setup = a_and_b, .args = {"*.ZMK", "."}, .output = expanding("A.ZMK"),
         .errors = write_error("expanding", "A.ZMK", compressed), .exit_status = 1},
        {.what = "a compressed file under a stored name, under /N: kept, and the walk goes on", .setup = a_and_b,
         .args = {"/N", "*.ZMK", "."}, .output = kept_line("A.ZMK") + expanded_line("B.ZMK"),
         .files = {{"B.TXT", b_text}}},

        // A file this run wrote.
        {.what = "a file this run wrote: two records that store the same name", .setup = two_records_one_name,
         .args = {"*.ZMK", "out"}, .output = expanded_line("ONE.ZMK") + expanding("TWO.ZMK"),
         .errors = write_error("expanding", "TWO.ZMK", "already written by this run ('out/SAME.TXT')"),
         .exit_status = 1, .files = {{"out/SAME.TXT", first}}},
        {.what = "a file this run wrote is no earlier file to keep under /N", .setup = two_records_one_name,
         .args = {"/N", "*.ZMK", "out"}, .output = expanded_line("ONE.ZMK") + expanding("TWO.ZMK"),
         .errors = write_error("expanding", "TWO.ZMK", "already written by this run ('out/SAME.TXT')"),
         .exit_status = 1, .files = {{"out/SAME.TXT", first}}},
        {.what = "a file this run wrote: a copy and a later expansion to the same name", .setup = a_copy_then_its_name,
         .args = {"*.*", "out"}, .output = copied_line("A.TXT") + expanding("B.ZMK"),
         .errors = write_error("expanding", "B.ZMK", "already written by this run ('out/A.TXT')"), .exit_status = 1,
         .files = {{"out/A.TXT", first}}},
        {.what = "a copy this run wrote, under /N", .setup = a_copy_then_its_name, .args = {"/N", "*.*", "out"},
         .output = copied_line("A.TXT") + expanding("B.ZMK"),
         .errors = write_error("expanding", "B.ZMK", "already written by this run ('out/A.TXT')"), .exit_status = 1,
         .files = {{"out/A.TXT", first}}},

        // A locked file.
        {.what = "a file another process holds locked", .setup = notes, .args = {"NOTES.ZMK"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", in_use), .exit_status = 1,
         .prepare = shared_lock("NOTES.TXT"), .finish = let_go},
        {.what = "the same file once no process holds it is replaced", .setup = notes, .args = {"NOTES.ZMK"},
         .output = expanded_line("NOTES.ZMK"), .files = {{"NOTES.TXT", NOTES_TEXT}}},
        {.what = "a locked file under /N is kept", .setup = notes, .args = {"NOTES.ZMK", "/N"},
         .output = kept_line("NOTES.ZMK"), .prepare = shared_lock("NOTES.TXT"), .finish = let_go},
        {.what = "a record lock another process holds on the output",
         .setup = {{"N.ZMK", n_zmk}, {"NOTES.TXT", "in use"}}, .args = {"N.ZMK"}, .output = expanding("N.ZMK"),
         .errors = write_error("expanding", "N.ZMK", in_use), .exit_status = 1, .prepare = record_lock("NOTES.TXT"),
         .finish = let_go},

        // A read-only file.
        {.what = "a read-only output keeps its bytes, stamp and attribute", .setup = big_and_old,
         .args = {"NOTES.ZMK", "OUT"}, .output = expanding("NOTES.ZMK"),
         .errors = write_error("expanding", "NOTES.ZMK", "the output is read-only"), .exit_status = 1,
         .prepare = older("OUT/NOTES.TXT", true)},
        {.what = "a read-only output under /N is kept", .setup = big_and_old, .args = {"/N", "NOTES.ZMK", "OUT"},
         .output = kept_line("NOTES.ZMK"), .prepare = older("OUT/NOTES.TXT", true)},

        // The source itself.
        {.what = "an expansion onto the source itself", .setup = {{"NOTES.ZMK", BIG_ZMK}, {"OUT/", ""}},
         .args = {"NOTES.ZMK", "NOTES.ZMK"}, .output = expanding("NOTES.ZMK"),
         .errors = write_error("expanding", "NOTES.ZMK", "is the source itself"), .exit_status = 1},
        {.what = "an expansion onto the source itself under /N", .setup = {{"NOTES.ZMK", BIG_ZMK}, {"OUT/", ""}},
         .args = {"NOTES.ZMK", "NOTES.ZMK", "/N"}, .output = kept_line("NOTES.ZMK")},
        {.what = "a copy onto the source itself", .setup = {{"LIST.DAT", BIG_PLAIN}, {"OUT/", ""}},
         .args = {"LIST.DAT", "LIST.DAT"}, .output = copying("LIST.DAT"),
         .errors = write_error("copying", "LIST.DAT", "is the source itself"), .exit_status = 1},
        {.what = "a copy onto the source itself under /N", .setup = {{"LIST.DAT", BIG_PLAIN}, {"OUT/", ""}},
         .args = {"/N", "LIST.DAT", "LIST.DAT"}, .output = kept_line("LIST.DAT")},
        {.what = "the source by its own name", .setup = in_and_out, .args = {"IN.ZMK", "IN.ZMK"},
         .output = expanding("IN.ZMK"), .errors = write_error("expanding", "IN.ZMK", "is the source itself"),
         .exit_status = 1},
        {.what = "the source through a hard link", .setup = in_and_out, .args = {"IN.ZMK", "OUT"},
         .output = expanding("IN.ZMK"), .errors = write_error("expanding", "IN.ZMK", "is the source itself"),
         .exit_status = 1, .prepare = hard_link("IN.ZMK", "OUT/NOTES.TXT")},
        {.what = "a symbolic link to the source is replaced", .setup = in_and_out, .args = {"IN.ZMK", "OUT"},
         .output = expanded_line("IN.ZMK"), .files = {{"OUT/NOTES.TXT", NOTES_TEXT}},
         .prepare = link_to("../IN.ZMK", "OUT/NOTES.TXT")},

        // A folder, a socket, a device, a FIFO.
        {.what = "a folder under the stored name", .setup = notes_and_folder, .args = {"NOTES.ZMK", "out"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", not_regular),
         .exit_status = 1},
        {.what = "a folder under the stored name, under /N", .setup = notes_and_folder,
         .args = {"/N", "NOTES.ZMK", "out"}, .output = kept_line("NOTES.ZMK")},
        {.what = "a folder with a file in it at the output path",
         .setup = {{"IN.ZMK", NOTES_ZMK}, {"OUT/NOTES.TXT/KEEP", "kept"}}, .args = {"IN.ZMK", "OUT"},
         .output = expanding("IN.ZMK"), .errors = write_error("expanding", "IN.ZMK", not_regular),
         .exit_status = 1},
        {.what = "a socket is never renamed over", .setup = notes_into_out, .args = {"NOTES.ZMK", "out"},
         .output = expanding("NOTES.ZMK"), .errors = write_error("expanding", "NOTES.ZMK", not_regular),
         .exit_status = 1, .prepare = socket_at("out/NOTES.TXT"), .finish = let_go},
        {.what = "a socket under /N is kept", .setup = notes_into_out, .args = {"/N", "NOTES.ZMK", "out"},
         .output = kept_line("NOTES.ZMK"), .prepare = socket_at("out/NOTES.TXT"), .finish = let_go},
        {.what = "a character device named as the output is written into", .setup = in_and_out,
         .args = {"IN.ZMK", "/dev/null"}, .output = expanded_line("IN.ZMK")},
        {.what = "a character device named as the output, under /N, is kept", .setup = in_and_out,
         .args = {"IN.ZMK", "/dev/null", "/N"}, .output = kept_line("IN.ZMK")},
        {.what = "a FIFO planted under the stored name", .setup = x_and_shared, .args = {"X.ZMK", "shared"},
         .output = expanding("X.ZMK"), .errors = write_error("expanding", "X.ZMK", not_regular), .exit_status = 1,
         .prepare = fifo_at("shared/ABC.TXT"), .options = {.time_limit_seconds = 20}},
        {.what = "a FIFO under the stored name, under /N", .setup = x_and_shared, .args = {"/N", "X.ZMK", "shared"},
         .output = kept_line("X.ZMK"), .prepare = fifo_at("shared/ABC.TXT"), .options = {.time_limit_seconds = 20}},

        // A link.
        {.what = "a symbolic link to a file is replaced, its target kept", .setup = in_and_target,
         .args = {"IN.ZMK", "OUT"}, .output = expanded_line("IN.ZMK"), .files = {{"OUT/NOTES.TXT", NOTES_TEXT}},
         .prepare = link_to("../TARGET", "OUT/NOTES.TXT")},
        {.what = "a symbolic link under /N is kept", .setup = in_and_target, .args = {"/N", "IN.ZMK", "OUT"},
         .output = kept_line("IN.ZMK"), .prepare = link_to("../TARGET", "OUT/NOTES.TXT")},
        {.what = "a dangling symbolic link is replaced", .setup = in_and_out, .args = {"IN.ZMK", "OUT"},
         .output = expanded_line("IN.ZMK"), .files = {{"OUT/NOTES.TXT", NOTES_TEXT}},
         .prepare = link_to("../MISSING", "OUT/NOTES.TXT")},
        {.what = "a stored name's link to /dev/null is replaced, never followed", .setup = notes_and_keep,
         .args = {"NOTES.ZMK", "out"}, .output = expanded_line("NOTES.ZMK"), .files = {{"out/NOTES.TXT", NOTES_TEXT}},
         .prepare = link_to("/dev/null", "out/NOTES.TXT")},
        {.what = "a stored name's link to a file is replaced", .setup = notes_and_keep, .args = {"NOTES.ZMK", "out"},
         .output = expanded_line("NOTES.ZMK"), .files = {{"out/NOTES.TXT", NOTES_TEXT}},
         .prepare = link_to("../KEEP", "out/NOTES.TXT")},
        {.what = "a named link to a file is replaced", .setup = notes_and_keep, .args = {"NOTES.ZMK", "named"},
         .output = expanded_line("NOTES.ZMK"), .files = {{"named", NOTES_TEXT}}, .prepare = link_to("KEEP", "named")},
        {.what = "a named link to the standard output is written through descriptor 1",
         .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"log", ""}}, .args = {"NOTES.ZMK", "stdout-link"}, .errors = console,
         .files = {{"log", NOTES_TEXT}}, .prepare = links_to_devices, .options = into_log,
         .banner = Banner::IN_THE_TEXTS},
        {.what = "a named link to descriptor 1 is written through it", .setup = {{"NOTES.ZMK", NOTES_ZMK}, {"log", ""}},
         .args = {"NOTES.ZMK", "fd1-link"}, .errors = console, .files = {{"log", NOTES_TEXT}},
         .prepare = links_to_devices, .options = into_log, .banner = Banner::IN_THE_TEXTS},
        {.what = "a named link to /dev/null is written through", .setup = {{"NOTES.ZMK", NOTES_ZMK}},
         .args = {"NOTES.ZMK", "null-link"}, .output = console, .prepare = links_to_devices,
         .banner = Banner::IN_THE_TEXTS},
        {.what = "a copy never writes through a link",
         .setup = {{"LIST.DAT", "plain bytes"}, {"TARGET", "target bytes"}, {"OUT/", ""}}, .args = {"LIST.DAT", "OUT"},
         .output = copying("LIST.DAT"), .errors = write_error("copying", "LIST.DAT", "File exists"), .exit_status = 1,
         .prepare = link_to("../TARGET", "OUT/LIST.DAT")},

        // A copy never replaces.
        {.what = "a copy onto an existing output", .setup = plain_and_old, .args = {"LIST.DAT", "OUT"},
         .output = copying("LIST.DAT"), .errors = write_error("copying", "LIST.DAT", "File exists"), .exit_status = 1,
         .prepare = older("OUT/LIST.DAT", false)},
        {.what = "a copy onto an existing output under /N is kept", .setup = plain_and_old,
         .args = {"LIST.DAT", "OUT", "/N"}, .output = kept_line("LIST.DAT"), .prepare = older("OUT/LIST.DAT", false)},
        {.what = "a copy onto an existing empty output", .setup = {{"LIST.DAT", BIG_PLAIN}, {"OUT/LIST.DAT", ""}},
         .args = {"LIST.DAT", "OUT"}, .output = copying("LIST.DAT"),
         .errors = write_error("copying", "LIST.DAT", "File exists"), .exit_status = 1,
         .prepare = older("OUT/LIST.DAT", false)},
        {.what = "a copy onto an existing output named as the file",
         .setup = {{"LIST.DAT", BIG_PLAIN}, {"OUT/COPY.DAT", OLD_BYTES}}, .args = {"LIST.DAT", "OUT/COPY.DAT"},
         .output = copying("LIST.DAT"), .errors = write_error("copying", "LIST.DAT", "File exists"), .exit_status = 1,
         .prepare = older("OUT/COPY.DAT", false)},
        {.what = "a copy onto an existing read-only output", .setup = plain_and_old, .args = {"LIST.DAT", "OUT"},
         .output = copying("LIST.DAT"), .errors = write_error("copying", "LIST.DAT", "File exists"), .exit_status = 1,
         .prepare = older("OUT/LIST.DAT", true)},
    });
    // The program runs as root here, and could have replaced the device.
    struct stat info {};
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

}  // namespace
