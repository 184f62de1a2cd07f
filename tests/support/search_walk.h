// A directory search walked from DosFindFirst to the DosFindNext that fails,
// for the tests of searches and of what may come between their steps.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/platform.h"

// What the calls of a walk gave back.
struct SearchWalk {
    uint16_t first;  // DosFindFirst's; non-zero: nothing found, no search made
    uint16_t close;  // DosFindClose's, once a search was made
};

// Searches for the host pattern with attribute_mask and hands visit each
// entry with the count its call gave back: the first from DosFindFirst, each
// later one from a DosFindNext that asks for one entry; the search is closed
// after the last.
SearchWalk walk_search(const char* pattern, uint16_t attribute_mask,
                       const std::function<void(const FILEFINDBUF& entry, uint16_t count)>& visit);
