// Front end: the command line, the walk over the matching files, the console
// lines and messages, and the percent display.
#pragma once

#include <cstdint>

#include "front/progress.h"
#include "transfer/transfer.h"

// The whole run: banner, switches, destination, walk, final message.
// Returns the exit status, 0 or 1.
int zmkxpand_main(int argc, char** argv);

// The percent display of the current file.
struct PercentDisplay {
    uint32_t total;  // bytes the file's transfer is expected to produce
    uint32_t done;   // bytes delivered to the display so far
};

extern PercentDisplay percent_display;

// Prints done * 100 / total, right-aligned in three columns, and backs the
// cursor up to the start of the figure.
void show_percent(uint32_t count);
