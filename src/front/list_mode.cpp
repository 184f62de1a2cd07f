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
// Under --json each entry is one JSON object on a line of its own instead,
// with the names exact, for a script: a name that holds " -> " or a space
// is ambiguous in a line, never in an object. The test (/T) under --json
// is this listing too, each object with its test's outcome; its failure
// messages and its count stay on standard error, as without --json.
//
// A header that cannot be read, or a stored name that makes no file name,
// makes the exit status 1; the listing goes on. Under /T each compressed
// file is tested too, and a failure noted on its line.
#include <cstdio>
#include <map>
#include <string>

#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

// One listing or JSON test, which the walk hands back with each step.
struct ListRun {
    const Destination* destination;
    Options options;
    std::map<std::string, std::string> taken;  // output name: the name of the match that takes it first
    FailureTally tally;
};

// What the listing tells of one entry, on its line or in its object.
struct ListedEntry {
    const char* kind;            // "compressed", "plain", "unreadable", "link" or "special"
    const ProbedFile* probe;     // the probe of the file; nullptr for a link or special file, never opened
    bool has_output;             // a restore would write an output
    std::string output;          // its path below the destination
    std::string output_failure;  // why no output name can be made; "" when one can, or none is needed
    bool marked;                 // an earlier match takes the same output name
    std::string same_name_as;    // that match's name
    std::string reason;          // why the header cannot be read, or the test failed
    const char* test;            // under /T: "passed", "failed" or "not compressed"; else nullptr
    bool failed;
};

bool listing(const ListRun& run)
{
    return run.options & OPT_LIST;
}

bool testing(const ListRun& run)
{
    return run.options & OPT_TEST;
}

// Why a file's header, output name or test failed, as its note says it.
std::string note_of(Status status)
{
    return status == ST_PATH_TOO_LONG ? std::string("path too long") : failure_cause_text();
}

// The record's date and time, the packed fields as they stand, so that a
// damaged stamp shows as it is stored.
std::string stamp_text(const FileRecord& record, char between)
{
    const unsigned date = record.write_date;
    const unsigned time = record.write_time;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", 1980 + (date >> 9), (date >> 5) & 0x0F,
                  date & 0x1F, between, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
    return text;
}

bool read_only(const FileRecord& record)
{
    return (record.attribute & ATTR_READ_ONLY) != 0;
}

// The output a restore of the file would write, and whether an earlier
// match takes its name; a plain file under /C takes none, and so does a
// plain standard input in a directory, which has no name of its own there.
void plan_output(ListRun* run, const WalkStep& step, const ProbedFile& probe, bool compressed, ListedEntry* entry)
{
    if (!compressed && ((run->options & OPT_NO_COPY) || (step.standard_input && run->destination->names_directory)))
        return;
    std::string output;
    const Status status = plan_output_name(source_of(step), probe.record, compressed, *run->destination, &output);
    if (status != ST_OK) {
        entry->output_failure = note_of(status);
        return;
    }
    // Under /S an output lands in the folder below the destination that
    // mirrors the source's own.
    if (run->destination->names_directory)
        output.insert(0, step.folder);
    entry->has_output = true;
    entry->output = output;
    const auto [owner, first] = run->taken.emplace(output, step.name);
    entry->marked = !first;
    if (entry->marked)
        entry->same_name_as = owner->second;
}

// The test alone (/T without /L) tells each failure at once on standard
// error, as it does without --json.
void tell_test_failure(const ListRun& run, Status status, const WalkStep& step)
{
    if (!listing(run))
        print_failure_message(failure_message(status, "testing", step), true);
}

// What the listing tells of one file that the walk found.
void describe_file(ListRun* run, const WalkStep& step, const ProbedFile& probe, ListedEntry* entry)
{
    const Status probed = probe.status;
    if (probed != ST_OK && probed != ST_NOT_COMPRESSED) {
        entry->kind = "unreadable";
        entry->reason = note_of(probed);
        entry->failed = true;
        entry->test = testing(*run) ? "failed" : nullptr;
        tell_test_failure(*run, probed, step);
        return;
    }
    const bool compressed = probed == ST_OK;
    entry->kind = compressed ? "compressed" : "plain";
    plan_output(run, step, probe, compressed, entry);
    // The test alone does not make an output name, so it cannot fail for one.
    entry->failed = !entry->output_failure.empty() && listing(*run);
    if (!testing(*run))
        return;
    if (!compressed) {
        entry->test = "not compressed";
    } else if (entry->failed) {
        entry->test = "failed";
    } else {
        const Status tested = test_file(source_of(step, &probe));
        entry->failed = tested != ST_OK;
        entry->test = entry->failed ? "failed" : "passed";
        if (entry->failed) {
            entry->reason = note_of(tested);
            tell_test_failure(*run, tested, step);
        }
    }
}

// The entry's line: the columns, the names, the notes.
void print_line(const WalkStep& step, const ListedEntry& entry)
{
    const std::string name = console_name(step.name);
    const ProbedFile* probe = entry.probe;
    if (probe == nullptr || (probe->status != ST_OK && probe->status != ST_NOT_COMPRESSED)) {
        console_data("%-10s %10s %-10s %-8s -  %s", entry.kind, "-", "-", "-", name.c_str());
        if (!entry.reason.empty())
            console_data(" (%s)", entry.reason.c_str());
        console_data("\n");
        return;
    }
    const bool compressed = probe->status == ST_OK;
    console_data("%-10s %10llu %s %c  %s", entry.kind, static_cast<unsigned long long>(probe->length),
                 stamp_text(probe->record, ' ').c_str(), read_only(probe->record) ? 'R' : '-', name.c_str());
    if (compressed)
        console_data(" -> %s", entry.has_output ? console_name(entry.output.c_str()).c_str() : "?");
    std::string notes;
    if (!entry.output_failure.empty())
        notes += " (" + entry.output_failure + ")";
    if (entry.marked)
        notes += " (same name as '" + console_name(entry.same_name_as.c_str()) + "')";
    if (!entry.reason.empty())
        notes += " (" + entry.reason + ")";
    console_data("%s\n", notes.c_str());
}

// One member of an object, after a comma when others come before it.
void add_member(std::string* object, const char* member, const std::string& value)
{
    if (object->size() > 1)
        *object += ',';
    *object += json_string(member);
    *object += ':';
    *object += value;
}

std::string json_number(bool known, uint64_t number)
{
    return known ? std::to_string(number) : "null";
}

// The entry's JSON object, on a line of its own. What is not known of it is
// null: all but its name for a link or a special file, which is never
// opened, and the record's fields for a header that cannot be read. The
// standard input has no size of its own, nor a length when it is plain.
void print_object(const ListRun& run, const WalkStep& step, const ListedEntry& entry)
{
    const ProbedFile* probe = entry.probe;
    const bool described = probe != nullptr && (probe->status == ST_OK || probe->status == ST_NOT_COMPRESSED);
    const bool length_known = described && (probe->status == ST_OK || probe->opened);
    std::string object = "{";
    object += json_name_members("source", step.name);
    add_member(&object, "kind", json_string(entry.kind));
    add_member(&object, "size", json_number(probe != nullptr && probe->opened, probe != nullptr ? probe->size : 0));
    add_member(&object, "length", json_number(length_known, length_known ? probe->length : 0));
    add_member(&object, "date", described ? json_string(stamp_text(probe->record, 'T')) : "null");
    add_member(&object, "read_only", !described ? "null" : read_only(probe->record) ? "true" : "false");
    if (entry.has_output) {
        object += ',';
        object += json_name_members("output", entry.output);
    } else {
        add_member(&object, "output", "null");
    }
    if (entry.marked) {
        object += ',';
        object += json_name_members("same_name_as", entry.same_name_as);
    }
    if (entry.failed)
        add_member(&object, "reason", json_string(entry.reason.empty() ? entry.output_failure : entry.reason));
    if (testing(run))
        add_member(&object, "test", entry.test != nullptr ? json_string(entry.test) : "null");
    object += "}\n";
    console_data("%s", object.c_str());
}

void print_entry(const ListRun& run, const WalkStep& step, const ListedEntry& entry)
{
    if (run.options & OPT_JSON)
        print_object(run, step, entry);
    else
        print_line(step, entry);
}

bool list_step(const WalkStep& step, void* context)
{
    ListRun* run = static_cast<ListRun*>(context);
    // A link or special file is listed for what it is, never followed, and
    // is no file that a test counts.
    if (step.status == ST_OK && step.kind != EntryKind::FILE) {
        ListedEntry entry{};
        entry.kind = step.kind == EntryKind::LINK ? "link" : "special";
        print_entry(*run, step, entry);
        return true;
    }
    if (walk_failed(step, listing(*run) ? "listing" : "testing", &run->tally))
        return true;
    const ProbedFile probe = probe_step(step);
    ListedEntry entry{};
    entry.probe = &probe;
    describe_file(run, step, probe, &entry);
    print_entry(*run, step, entry);
    count_file(&run->tally, entry.failed);
    return true;
}

}  // namespace

int list_sources(const RunOperands& operands, const Destination& destination, Options options)
{
    ListRun run{&destination, options, {}, {0, 0}};
    walk_sources(operands, options, -1, list_step, &run);
    if (options & OPT_TEST)
        print_failure_tally(run.tally);
    return run.tally.failed == 0 ? 0 : 1;
}
