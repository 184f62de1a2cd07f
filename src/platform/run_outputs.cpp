// The outputs this run committed, or under /N kept for one of its files, on
// every host: no later output of the run may take one of them for an
// earlier file, be it to replace it or to keep it for another file. Each
// is known by its file's identity and the directory and name it stands at,
// so that a file renamed or deleted since, whose identity a new one
// reuses, is not taken for it; the name as the host compares names (case
// and all over POSIX, regardless of case on Windows).
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {

struct CommittedOutput {
    FileIdentity file;
    FileIdentity directory;
    std::string name;
    bool kept;  // it stood before and was kept, not written
};

std::vector<CommittedOutput> written;  // every output this run committed or kept

}  // namespace

void note_run_output(const FileIdentity& file, const FileIdentity& directory, const std::string& name, bool kept)
{
    written.push_back(CommittedOutput{file, directory, name, kept});
}

bool claimed_by_this_run(HFILE directory, const char* name, const FileIdentity& file, bool kept)
{
    FileIdentity folder{};
    if (written.empty() || !directory_identity(directory, &folder))
        return false;
    for (const CommittedOutput& output : written)
        if (output.kept == kept && is_same_file(output.file, file) && is_same_file(output.directory, folder) &&
            same_host_name(output.name, name))
            return true;
    return false;
}

void forget_committed_outputs()
{
    written.clear();
}
