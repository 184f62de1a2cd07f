// The walk of the modes that look before writing: every source in turn,
// each its own search, and each match's path made from the source's
// directory part as typed and the entry's name, as the restore makes it.
// A source that matches nothing is a step of its own, so that a mode that
// goes on after a failure reports it and goes on.
#include "front/front_internal.h"
#include "platform/platform.h"

void walk_sources(const std::vector<const char*>& sources, WalkVisitor visit)
{
    static FILEFINDBUF entry;
    for (const char* source : sources) {
        size_t dropped = 0;
        const std::string host = translate_operand(source, &dropped);
        HDIR search = 0;
        uint16_t count = 1;
        if (DosFindFirst(host.c_str(), &search, 0, &entry, sizeof entry, &count) != 0) {
            if (!visit(WalkStep{ST_OPEN_FAILED, last_failure(), source, host.c_str(), ""}))
                return;
            continue;
        }
        // The translation keeps every character but a dropped drive.
        const size_t slash = host.rfind('/');
        const size_t host_prefix = slash == std::string::npos ? 0 : slash + 1;
        const std::string typed_prefix(source, host_prefix + dropped);
        bool going_on = true;
        do {
            const std::string path = typed_prefix + entry.name;
            const std::string host_path = host.substr(0, host_prefix) + entry.name;
            const Status status =
                path.size() < PATH_BUFFER_SIZE && host_path.size() < PATH_BUFFER_SIZE ? ST_OK : ST_PATH_TOO_LONG;
            going_on = visit(WalkStep{status, REASON_NONE, path.c_str(), host_path.c_str(), entry.name});
            count = 1;
        } while (going_on && DosFindNext(search, &entry, sizeof entry, &count) == 0);
        DosFindClose(search);
        if (!going_on)
            return;
    }
}
