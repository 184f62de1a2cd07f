// The walk over a run's sources, which every mode shares: each source its
// own search, each match's path made of the source's directory part (as
// typed for the messages, as a host path to open it by) and the entry's name
// as the disk gives it. A source that matches nothing is a step of its own,
// so that a mode that goes on after a failure reports it and goes on.
//
// Under /S the walk goes depth first through the tree below the source's
// directory part: in each folder its matches in the search's order, then its
// subfolders one by one, sorted alike. Hidden folders and links to folders
// are left out, so the walk never loops, and so is the destination's own
// folder, so that a restore never walks its own outputs. A folder that
// cannot be read is a failed step; a folder that merely holds no match is
// none, and only a source that matches nothing anywhere fails.
#include <cerrno>

#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

// The walk of one source.
struct SourceWalk {
    std::string typed_prefix;  // the source's directory part as typed, a drive included
    std::string host_prefix;   // the same as a host path
    std::string pattern;       // the last component, matched in every folder
    bool recursive;
    HFILE except;
    WalkVisitor visit;
    bool matched;       // some folder yielded a file
    bool stopped;       // the visitor ended the walk
    Reason top_missed;  // why the top folder yielded none
};

void visit(SourceWalk* walk, const WalkStep& step)
{
    walk->stopped = !walk->visit(step);
}

void visit_failure(SourceWalk* walk, Status status, Reason reason, const std::string& path)
{
    visit(walk, WalkStep{status, reason, path.c_str(), path.c_str(), "", "", "", false});
}

bool fits(const std::string& path)
{
    return path.size() < PATH_BUFFER_SIZE;
}

// Visits each match of the pattern in folder (below the directory part);
// false, with the search's reason, when it yields none.
bool walk_matches_in(SourceWalk* walk, const std::string& folder, Reason* missed)
{
    static FILEFINDBUF entry;
    const std::string pattern = walk->host_prefix + folder + walk->pattern;
    HDIR search = 0;
    uint16_t count = 1;
    if (DosFindFirst(pattern.c_str(), &search, 0, &entry, sizeof entry, &count) != 0) {
        *missed = last_failure();
        return false;
    }
    walk->matched = true;
    do {
        const std::string name = folder + entry.name;
        const std::string path = walk->typed_prefix + name;
        const std::string host_path = walk->host_prefix + name;
        const Status status = fits(path) && fits(host_path) ? ST_OK : ST_PATH_TOO_LONG;
        visit(walk, WalkStep{status, REASON_NONE, path.c_str(), host_path.c_str(), name.c_str(), entry.name,
                             folder.c_str(), false});
        count = 1;
    } while (!walk->stopped && DosFindNext(search, &entry, sizeof entry, &count) == 0);
    DosFindClose(search);
    return true;
}

// A search's reason that says only that a folder holds no match.
bool finds_nothing(Reason reason)
{
    return reason == REASON_NO_MATCH || reason == ENOENT;
}

// One folder of a tree and everything below it.
void walk_folder(SourceWalk* walk, const std::string& folder)
{
    Reason missed = REASON_NONE;
    const bool found = walk_matches_in(walk, folder, &missed);
    if (walk->stopped)
        return;
    // The top folder's failures come once the whole tree is known.
    const bool top = folder.empty();
    if (top)
        walk->top_missed = missed;
    if (!found && !finds_nothing(missed)) {
        if (!top)
            visit_failure(walk, ST_OPEN_FAILED, missed, walk->typed_prefix + folder + walk->pattern);
        return;
    }
    std::vector<std::string> subfolders;
    const std::string here = walk->host_prefix + folder;
    if (find_subdirectories(here.empty() ? "." : here.c_str(), walk->except, &subfolders) != 0) {
        if (!top)
            visit_failure(walk, ST_OPEN_FAILED, last_failure(), walk->typed_prefix + folder);
        return;
    }
    for (const std::string& subfolder : subfolders) {
        const std::string inner = folder + subfolder + "/";
        if (!fits(walk->typed_prefix + inner + walk->pattern) || !fits(walk->host_prefix + inner + walk->pattern))
            visit_failure(walk, ST_PATH_TOO_LONG, REASON_NONE, walk->typed_prefix + inner + walk->pattern);
        else
            walk_folder(walk, inner);
        if (walk->stopped)
            return;
    }
}

// A source written with a trailing separator that names a folder: the user
// meant its files.
bool names_folder_with_separator(const std::string& source)
{
    return !source.empty() && is_path_separator(source.back()) && names_directory(source.c_str());
}

// Walks one source, host the host path it stands for, with dropped leading
// characters of the drive; false when the visitor ended the walk.
bool walk_source(const char* source, std::string host, size_t dropped, bool recursive, HFILE except,
                 WalkVisitor visitor)
{
    std::string typed = source;
    // Under /S a folder means every file in it and below.
    if (recursive && host_names_directory(host)) {
        if (!typed.empty() && !is_path_separator(typed.back()))
            typed += '/';
        if (!host.empty() && host.back() != '/')
            host += '/';
        typed += "*.*";
        host += "*.*";
    }
    const size_t slash = host.rfind('/');
    const size_t host_prefix = slash == std::string::npos ? 0 : slash + 1;
    // The translation keeps every character but a dropped drive.
    SourceWalk walk{typed.substr(0, host_prefix + dropped),
                    host.substr(0, host_prefix),
                    host.substr(host_prefix),
                    recursive,
                    except,
                    visitor,
                    false,
                    false,
                    REASON_NONE};
    if (recursive)
        walk_folder(&walk, "");
    else
        walk_matches_in(&walk, "", &walk.top_missed);
    if (walk.stopped || walk.matched)
        return !walk.stopped;
    // Nothing anywhere: the source itself fails, with the top folder's reason.
    Reason missed = walk.top_missed;
    if (!recursive && names_folder_with_separator(typed))
        missed = REASON_IS_A_FOLDER;
    visit_failure(&walk, ST_OPEN_FAILED, missed, typed);
    return !walk.stopped;
}

}  // namespace

void walk_sources(const std::vector<const char*>& sources, bool from_list, Options options, HFILE except,
                  WalkVisitor visit)
{
    const bool recursive = options & OPT_RECURSIVE;
    for (size_t i = 0; i < sources.size(); ++i) {
        const char* source = sources[i];
        if (i == 0 && std::string(source) == STANDARD_INPUT_OPERAND) {
            // A terminal is refused before anything is read: the run would
            // wait for a compressed stream that nobody types.
            const bool terminal = standard_input_is_terminal() != 0;
            if (!visit(WalkStep{terminal ? ST_OPEN_FAILED : ST_OK, terminal ? REASON_TERMINAL_INPUT : REASON_NONE,
                                source, source, source, source, "", true}))
                return;
            continue;
        }
        size_t dropped = 0;
        const std::string host = translate_operand(source, &dropped);
        // A list the shell expanded holds the directories the pattern met,
        // the destination among them; a walk passes over directories too.
        if (from_list && !recursive && host_names_directory(host))
            continue;
        if (!walk_source(source, host, dropped, recursive, except, visit))
            return;
    }
}

Status probe_step(const WalkStep& step, FileRecord* record)
{
    return step.standard_input ? probe_standard_input(record) : probe_file(step.host_path, record);
}

SourceFile source_of(const WalkStep& step, const ProbedFile* probe)
{
    return SourceFile{step.host_path, step.entry_name, step.standard_input, probe};
}
