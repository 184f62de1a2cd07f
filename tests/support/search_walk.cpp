// The walk of a directory search.
#include "support/search_walk.h"

// Walks one search from its first match to its close, calling visit between the steps while the
// handle is still open.
SearchWalk walk_search(const char* pattern, uint16_t attribute_mask,
                       const std::function<void(const FILEFINDBUF& entry, uint16_t count)>& visit)
{
    FILEFINDBUF entry{};
    HDIR search = 0;
    uint16_t count = 1;
    SearchWalk walk{DosFindFirst(pattern, &search, attribute_mask, &entry, sizeof entry, &count), 0};
    if (walk.first != 0)
        return walk;
    do {
        visit(entry, count);
        // The call before overwrote count, so the request for one entry is renewed each time.
        count = 1;
    } while (DosFindNext(search, &entry, sizeof entry, &count) == 0);
    walk.close = DosFindClose(search);
    return walk;
}
