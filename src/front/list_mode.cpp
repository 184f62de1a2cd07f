// The listing (/L): what a restore would do with every file the sources
// match, one line each on standard output, with nothing opened for writing
// and nothing created; only the headers are read. Every other text of the
// run goes to standard error, so the listing can be piped.
//
// A line is for a person and for awk alike: single-word columns of fixed
// width first (kind, length, date, time, attribute), then the names, which
// may hold spaces, then notes in parentheses:
//
//   compressed       2000 1993-05-17 13:37:42 -  SUBDIR.ZMK -> READ.ME
//   plain              37 2026-12-24 01:42:10 -  LIST.DAT
//   compressed       1040 1993-05-17 13:37:42 R  TWIN.ZMK -> ABC.TXT (same name as 'ABC.ZMK')
//   unreadable          - -          -        -  SHORT.ZMK (the compressed data ends early)
//   link                - -          -        -  LEAK.TXT
//
// A link or a special file (FIFO, socket, device) that the walk met is
// listed by its kind and never followed or opened.
//
// A header that cannot be read, or a stored name that makes no file name,
// makes the exit status 1; the listing goes on. Under /T each compressed
// file is tested too, and a failure noted on its line.
#include <map>

#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

constexpr const char* KIND = "listing";

struct ListRun {
    const Destination* destination;
    Options options;
    std::map<std::string, std::string> taken;  // output name: the name of the match that takes it first
    FailureTally tally;
};

ListRun list_run;

// Why a file's header, output name or test failed, as its note says it.
std::string note_of(Status status)
{
    return status == ST_PATH_TOO_LONG ? std::string("path too long") : transfer_failure_text();
}

// The columns before the names, from the record: the packed stamp's fields
// as they stand, so that a damaged stamp shows as it is stored.
void print_columns(const char* kind, const FileRecord& record)
{
    const unsigned date = record.write_date;
    const unsigned time = record.write_time;
    console_data("%-10s %10lu %04u-%02u-%02u %02u:%02u:%02u %c  ", kind, static_cast<unsigned long>(record.file_length),
                 1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2,
                 (record.attribute & ATTR_READ_ONLY) != 0 ? 'R' : '-');
}

// A compressed file's output name after its arrow, and a note when an
// earlier match takes that name; a plain file under /C takes none. False
// when no name can be made (the notes say why).
bool print_output_name(const WalkStep& step, const FileRecord& record, bool compressed, std::string* notes)
{
    if (!compressed && (list_run.options & OPT_NO_COPY))
        return true;
    std::string output;
    const Status status = plan_output_name(source_of(step), record, compressed, *list_run.destination, &output);
    // Under /S an output lands in the folder below the destination that
    // mirrors the source's own.
    if (status == ST_OK && list_run.destination->names_directory)
        output.insert(0, step.folder);
    if (compressed)
        console_data(" -> %s", status == ST_OK ? console_name(output.c_str()).c_str() : "?");
    if (status != ST_OK) {
        *notes += " (" + note_of(status) + ")";
        return false;
    }
    const auto [owner, first] = list_run.taken.emplace(output, step.name);
    if (!first)
        *notes += " (same name as '" + console_name(owner->second.c_str()) + "')";
    return true;
}

// Lists one file; true when it failed.
bool list_one(const WalkStep& step)
{
    const std::string name = console_name(step.name);
    const ProbedFile probe = probe_step(step);
    const Status probed = probe.status;
    const FileRecord& record = probe.record;
    if (probed != ST_OK && probed != ST_NOT_COMPRESSED) {
        console_data("%-10s %10s %-10s %-8s -  %s (%s)\n", "unreadable", "-", "-", "-", name.c_str(),
                     note_of(probed).c_str());
        return true;
    }
    const bool compressed = probed == ST_OK;
    print_columns(compressed ? "compressed" : "plain", record);
    console_data("%s", name.c_str());
    std::string notes;
    bool failed = !print_output_name(step, record, compressed, &notes);
    if (compressed && !failed && (list_run.options & OPT_TEST)) {
        const Status tested = test_file(source_of(step, &probe));
        failed = tested != ST_OK;
        if (failed)
            notes += " (" + note_of(tested) + ")";
    }
    console_data("%s\n", notes.c_str());
    return failed;
}

bool list_step(const WalkStep& step)
{
    // A link or special file is listed for what it is, never followed, and
    // is no file that a test counts.
    if (step.status == ST_OK && step.kind != EntryKind::FILE) {
        console_data("%-10s %10s %-10s %-8s -  %s\n", step.kind == EntryKind::LINK ? "link" : "special", "-", "-", "-",
                     console_name(step.name).c_str());
        return true;
    }
    if (!walk_failed(step, KIND, &list_run.tally))
        count_file(&list_run.tally, list_one(step));
    return true;
}

}  // namespace

int list_sources(const RunOperands& operands, const Destination& destination, Options options)
{
    list_run = ListRun{&destination, options, {}, {0, 0}};
    walk_sources(operands, options, -1, list_step);
    if (options & OPT_TEST)
        print_failure_tally(list_run.tally);
    return list_run.tally.failed == 0 ? 0 : 1;
}
