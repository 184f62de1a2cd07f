// The walk over a run's sources, which every mode shares. Each source is a
// search of its own, and each file it matches is named by the source's
// directory part as the user typed it (so that the messages show what was
// typed), followed by the entry's name as the disk spells it. A source that
// matches nothing is a step of its own, so that a mode that goes on after a
// failure reports it and goes on.
//
// Each source's folder is opened once, when its walk starts (a link the user
// typed there is followed then, and only then); every listing, probe and open
// is made relative to it, so a tree that another user controls can rename
// that folder or swap it for a link while the run goes on, and the rest of
// the walk still reads the folder it opened. Under /S the walk goes depth
// first through the tree below it: in each folder its matches in the
// search's order, then its subfolders one by one, sorted alike, each opened
// from its parent without following a link and checked to be the folder the
// listing saw. Hidden folders and links to folders are left out, so the walk
// never loops, and so is the destination's own folder, so that a restore
// never walks its own outputs.
//
// Only a name the user typed exactly is looked up through a link; whatever
// else the walk finds is looked at itself, and a link or a special file is
// an entry the modes pass over with a line of its own, never followed.
//
// A folder that cannot be read is a failed step; a listing cut short by a
// failed read is one too, named as its files would be, and never reads as
// a folder without matches. A folder that merely holds no match is no
// failure, and only a source that matches nothing anywhere, with no folder
// failed, fails.
//
// Several sources are what the shell or xargs hand over, so they are taken
// as cp takes them. Each file is named by the path the user would write, so
// that a log says which disk it came from. The destination, which an
// unquoted * takes in, is passed over. Any other folder among them is a
// failed step that says it needs /S, and the run goes on; under /S such a
// folder is walked as /S walks a subfolder of its parent: its files are
// named below a folder of its own name, and their outputs go to that folder
// below the destination, so that the files of two disks never meet.
#include <cerrno>
#include <string_view>

#include "front/front_internal.h"
#include "platform/platform.h"

namespace {

// What holds for the walk of every source of a run.
struct WalkRules {
    bool recursive;
    bool several;  // more than one source: a step is named by its path
    HFILE except;
    WalkVisitor visit;
    void* context;  // the mode's, handed to visit with each step
};

// The walk of one source.
struct SourceWalk {
    std::string typed_prefix;  // the source's directory part as typed, a drive included
    std::string host_prefix;   // the same as a host path
    std::string pattern;       // the last component, matched in every folder
    // Where below the directory part the walk starts: "", or for a folder
    // among several under /S its own name and a separator (take_own_folder).
    std::string start;
    bool recursive;
    bool several;
    HFILE except;
    WalkVisitor visit;
    void* context;
    bool matched;        // some folder yielded an entry
    bool folder_failed;  // a folder's failure was reported
    bool stopped;        // the visitor ended the walk
    Reason top_missed;   // why the top folder yielded none
};

void visit(SourceWalk* walk, const WalkStep& step)
{
    walk->stopped = !walk->visit(step, walk->context);
}

void visit_failure(SourceWalk* walk, Status status, Reason reason, const std::string& path)
{
    visit(walk, WalkStep{status, reason, path.c_str(), "", "", "", CURRENT_FOLDER, false, EntryKind::FILE, false});
}

// A folder's failure: reported, and the source's own "nothing matches"
// then left out, since what the folder holds is unknown.
void visit_folder_failure(SourceWalk* walk, Status status, Reason reason, const std::string& path)
{
    walk->folder_failed = true;
    visit_failure(walk, status, reason, path);
}

bool fits(const std::string& path)
{
    return path.size() < PATH_BUFFER_SIZE;
}

// A folder as its files are named: its path as typed, "./" for the current one.
std::string folder_as_named(const SourceWalk& walk, const std::string& folder)
{
    const std::string named = walk.typed_prefix + folder;
    return named.empty() ? CURRENT_FOLDER_PATH : named;
}

// Whether folder is where the source's last component lies and that
// component holds no wildcard: the user typed the file's name exactly and
// means it through a link there. Anything else a walk finds is looked at
// itself.
bool typed_exactly(const SourceWalk& walk, const std::string& folder)
{
    return folder == walk.start && walk.pattern.find_first_of("*?") == std::string::npos;
}

EntryKind kind_of(const FILEFINDBUF& entry)
{
    if (entry.attribute & ATTR_LINK)
        return EntryKind::LINK;
    return (entry.attribute & ATTR_SPECIAL) != 0 ? EntryKind::SPECIAL : EntryKind::FILE;
}

// Visits each match of the pattern in folder (a path below the directory
// part), which the walk holds open as open_folder. False, with the search's
// reason in missed, when it yields none; cut then tells a listing that
// failed part way.
bool walk_matches_in(SourceWalk* walk, const std::string& folder, HFILE open_folder, Reason* missed, bool* cut)
{
    FILEFINDBUF entry;
    const bool follow = typed_exactly(*walk, folder);
    const uint16_t mask = follow ? 0 : ATTR_LINK | ATTR_SPECIAL;
    HDIR search = 0;
    if (find_first_in(open_folder, walk->pattern.c_str(), &search, mask, &entry, cut) != 0) {
        *missed = last_failure();
        return false;
    }
    walk->matched = true;
    uint16_t count = 1;
    do {
        const std::string name = folder + entry.name;
        const std::string path = walk->typed_prefix + name;
        const Status status = fits(path) && fits(walk->host_prefix + name) ? ST_OK : ST_PATH_TOO_LONG;
        visit(walk, WalkStep{status, REASON_NONE, path.c_str(), walk->several ? path.c_str() : name.c_str(), entry.name,
                             folder.c_str(), open_folder, follow, kind_of(entry), false});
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

// One folder, open as open_folder, and under /S everything below it.
void walk_folder(SourceWalk* walk, const std::string& folder, HFILE open_folder)
{
    Reason missed = REASON_NONE;
    bool cut = false;
    const bool found = walk_matches_in(walk, folder, open_folder, &missed, &cut);
    if (walk->stopped)
        return;
    const bool top = folder == walk->start;
    if (cut) {
        // Its subfolders are a listing of their own, which may still be read.
        visit_folder_failure(walk, ST_READ_FAILED, missed, folder_as_named(*walk, folder));
        if (walk->stopped)
            return;
    } else {
        // The top folder's search failures come once the whole tree is known.
        if (top)
            walk->top_missed = missed;
        if (!found && !finds_nothing(missed)) {
            if (!top)
                visit_folder_failure(walk, ST_OPEN_FAILED, missed, walk->typed_prefix + folder + walk->pattern);
            return;
        }
    }
    if (!walk->recursive)
        return;
    std::vector<Subfolder> subfolders;
    if (find_subdirectories(open_folder, walk->except, &subfolders) != 0) {
        visit_folder_failure(walk, ST_OPEN_FAILED, last_failure(), folder_as_named(*walk, folder));
        return;
    }
    for (const Subfolder& subfolder : subfolders) {
        const std::string inner = folder + subfolder.name + HOST_SEPARATOR;
        HFILE inner_folder = -1;
        if (!fits(walk->typed_prefix + inner + walk->pattern) || !fits(walk->host_prefix + inner + walk->pattern)) {
            visit_failure(walk, ST_PATH_TOO_LONG, REASON_NONE, walk->typed_prefix + inner + walk->pattern);
        } else if (open_source_subfolder(open_folder, subfolder, &inner_folder) != 0) {
            visit_folder_failure(walk, ST_OPEN_FAILED, last_failure(), walk->typed_prefix + inner);
        } else {
            walk_folder(walk, inner, inner_folder);
            DosClose(inner_folder);
        }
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

// For a folder among several sources under /S, whose walk starts in its
// parent: sets start to the folder's own name and a separator, and begins to
// where that name begins in host_folder, so that the name leads every path
// and output name below it. A folder without a name of its own (".", "..",
// the root) leaves both as they are: its files go straight into the
// destination.
void take_own_folder(const std::string& host_folder, std::string* start, size_t* begins)
{
    std::string folder = host_folder;
    while (folder.size() > 1 && is_host_separator(folder.back()))
        folder.pop_back();
    const size_t name_begins = last_component_start(folder);
    const std::string name = folder.substr(name_begins);
    if (name.empty() || name == "." || name == "..")
        return;
    *start = name + HOST_SEPARATOR;
    *begins = name_begins;
}

// Walks one source: source as the user typed it, and host the host path
// that translate_operand made of it, which dropped the source's first
// dropped characters (a drive) and kept every other one in its place.
// own_folder: the source is a folder among several, which /S walks into a
// folder of its own name. False when the visitor ended the walk.
bool walk_source(const char* source, std::string host, size_t dropped, bool own_folder, const WalkRules& rules)
{
    std::string typed = source;
    // A drive alone ("B:") ends in its folder part as "src/" does: a
    // separator after it would name the drive's root, not its current folder.
    const bool folder_part_only = !host.empty() && last_component_start(host) == host.size();
    // Under /S a folder means every file in it and below.
    if (rules.recursive && host_names_directory(host)) {
        if (!folder_part_only && !typed.empty() && !is_path_separator(typed.back()))
            typed += HOST_SEPARATOR;
        if (!folder_part_only && !host.empty() && !is_host_separator(host.back()))
            host += HOST_SEPARATOR;
        typed += "*.*";
        host += "*.*";
    } else {
        own_folder = false;
    }
    const size_t host_prefix = last_component_start(host);
    const std::string folder_path = host.substr(0, host_prefix);
    // A folder of several walks from its parent, as that parent's pattern
    // would: its files are named, and put, below a folder of its name.
    std::string start;
    size_t prefix = host_prefix;
    if (own_folder)
        take_own_folder(folder_path, &start, &prefix);
    // The translation keeps every character but a dropped drive.
    SourceWalk walk{typed.substr(0, prefix + dropped),
                    host.substr(0, prefix),
                    host.substr(host_prefix),
                    start,
                    rules.recursive,
                    rules.several,
                    rules.except,
                    rules.visit,
                    rules.context,
                    false,
                    false,
                    false,
                    REASON_NONE};
    HFILE top = CURRENT_FOLDER;
    if (open_source_folder(folder_path.c_str(), &top) != 0) {
        visit_failure(&walk, ST_OPEN_FAILED, last_failure(), typed);
        return !walk.stopped;
    }
    walk_folder(&walk, start, top);
    DosClose(top);
    if (walk.stopped || walk.matched || walk.folder_failed)
        return !walk.stopped;
    // Nothing anywhere: the source itself fails, with the top folder's reason.
    Reason missed = walk.top_missed;
    if (!rules.recursive && (names_folder_with_separator(typed) || (folder_part_only && host_names_directory(host))))
        missed = REASON_IS_A_FOLDER;
    visit_failure(&walk, ST_OPEN_FAILED, missed, typed);
    return !walk.stopped;
}

// Whether the folder at host is the run's destination, also one that the
// run made after it started (a later source naming it would otherwise be
// walked into itself, a level deeper with every level it writes).
bool is_destination(const RunOperands& operands, const std::string& host)
{
    FileIdentity destination = operands.destination_folder;
    if (!operands.destination_stands &&
        (operands.destination_path.empty() || folder_identity(operands.destination_path.c_str(), &destination) != 0))
        return false;
    FileIdentity folder{};
    return folder_identity(host.c_str(), &folder) == 0 && is_same_file(folder, destination);
}

}  // namespace

void walk_sources(const RunOperands& operands, Options options, HFILE except, WalkVisitor visit, void* context)
{
    const std::vector<const char*>& sources = operands.sources;
    const WalkRules rules{(options & OPT_RECURSIVE) != 0, sources.size() > 1, except, visit, context};
    for (size_t i = 0; i < sources.size(); ++i) {
        const char* source = sources[i];
        if (i == 0 && std::string(source) == STANDARD_INPUT_OPERAND) {
            // A terminal is refused before anything is read: the run would
            // wait for a compressed stream that nobody types.
            const bool terminal = standard_input_is_terminal() != 0;
            if (!visit(WalkStep{terminal ? ST_OPEN_FAILED : ST_OK, terminal ? REASON_TERMINAL_INPUT : REASON_NONE,
                                source, source, source, "", CURRENT_FOLDER, true, EntryKind::FILE, true},
                       context))
                return;
            continue;
        }
        size_t dropped = 0;
        const std::string host = translate_operand(source, &dropped);
        const bool folder = operands.from_list && host_names_directory(host);
        // The destination itself, which an unquoted * takes in, is no source.
        if (folder && is_destination(operands, host))
            continue;
        // Without /S a folder among the sources is said, as cp says
        // "omitting directory", and the run goes on.
        if (folder && !rules.recursive) {
            if (!visit(WalkStep{ST_OPEN_FAILED, REASON_NOT_WALKED, source, source, "", "", CURRENT_FOLDER, false,
                                EntryKind::FILE, false},
                       context))
                return;
            continue;
        }
        if (!walk_source(source, host, dropped, folder, rules))
            return;
    }
}

ProbedFile probe_step(const WalkStep& step)
{
    return step.standard_input ? probe_standard_input() : probe_file(source_of(step));
}

SourceFile source_of(const WalkStep& step, const ProbedFile* probe)
{
    return SourceFile{step.entry_name, step.entry_name, step.standard_input, probe, step.open_folder, step.follow};
}

const char* passed_over_line(const WalkStep& step)
{
    switch (step.kind) {
    case EntryKind::LINK:
        return "%s a link, passed over\n";
    case EntryKind::SPECIAL:
        return "%s not a regular file, passed over\n";
    case EntryKind::FILE:
        break;
    }
    return nullptr;
}
