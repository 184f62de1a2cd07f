// Front end: the command line, the walk over the matching files, the console
// lines and messages, and the percent display.
#pragma once

#include <cstdint>

// The whole run: banner, switches, destination, walk, final message.
// Returns the exit status, 0 or 1.
int zmkxpand_main(int argc, char** argv);

// The percent display of the current file. Its total and done are 64 bits,
// where the deliveries to it are 32: a plain file of 4 GiB or more counts to
// 100 by its host length.
constexpr uint64_t NO_FIGURE_SHOWN = UINT64_MAX;

struct PercentDisplay {
    uint64_t total;         // bytes the file's transfer is expected to produce
    uint64_t done;          // bytes delivered to the display so far
    uint64_t shown_figure;  // the figure on screen, NO_FIGURE_SHOWN before the first
};

extern PercentDisplay percent_display;

// Prints done * 100 / total, right-aligned in three columns, and backs the
// cursor up to the start of the figure; a figure already on screen is not
// printed again.
void show_percent(uint32_t count);
