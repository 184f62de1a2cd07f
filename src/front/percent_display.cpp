// The percent figure behind a file's console line. Each figure is printed in
// a four-column field and the cursor backed up over it, so the next figure,
// or the final "done", overwrites it in place.
//
// total and done are 64 bits, as a plain file's host length is, and
// done * 100 is formed in 64 bits too: in 32 it would wrap once done passes
// 42,949,672 bytes. The figure is printed from 64 bits as well, so that a
// file that grew beyond its recorded length shows a true (over 100) figure
// instead of a wrapped one; for every figure that fits an int the text is
// exactly that of "%3d%%\b\b\b\b".
#include "front/front.h"
#include "platform/platform.h"

PercentDisplay percent_display{0, 0, NO_FIGURE_SHOWN};

void show_percent(uint32_t count)
{
    uint64_t figure = 0;
    if (percent_display.total != 0) {
        percent_display.done += count;
        figure = percent_display.done * 100 / percent_display.total;
    }
    // A figure that has not changed would only rewrite the screen: a large
    // file shows each of its figures once.
    if (figure == percent_display.shown_figure)
        return;
    percent_display.shown_figure = figure;
    console_print("%3llu%%\b\b\b\b", static_cast<unsigned long long>(figure));
}
