// The walk of the modes that look before writing: every source in turn,
// each its own search, and each match's path made from the source's
// directory part as typed and the entry's name, as the restore makes it.
// A source that matches nothing is a step of its own, so that a mode that
// goes on after a failure reports it and goes on.
#include <cstring>

#include "front/front_internal.h"
#include "platform/platform.h"

void walk_sources(const std::vector<const char*>& sources, WalkVisitor visit)
{
    static FILEFINDBUF entry;
    for (const char* source : sources) {
        HDIR search = 0;
        uint16_t count = 1;
        if (DosFindFirst(source, &search, 0, &entry, sizeof entry, &count) != 0) {
            if (!visit(WalkStep{ST_OPEN_FAILED, last_failure(), source, ""}))
                return;
            continue;
        }
        const std::string prefix(source, directory_part_length(source, std::strlen(source)));
        bool going_on = true;
        do {
            const std::string path = prefix + entry.name;
            const Status status = path.size() < PATH_BUFFER_SIZE ? ST_OK : ST_PATH_TOO_LONG;
            going_on = visit(WalkStep{status, REASON_NONE, path.c_str(), entry.name});
            count = 1;
        } while (going_on && DosFindNext(search, &entry, sizeof entry, &count) == 0);
        DosFindClose(search);
        if (!going_on)
            return;
    }
}
