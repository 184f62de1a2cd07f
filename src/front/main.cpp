// The process's entry. Memory that the host cannot give for the run's lists
// and names ends the run as a failure, never as an abort: the output in
// progress goes, as it would on a signal, and the exit status is 1.
#include <new>

#include "front/front.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    install_interruption_cleanup();
    try {
        char** arguments = program_arguments(&argc, argv);
        return zmkxpand_main(argc, arguments);
    } catch (const std::bad_alloc&) {
        discard_output_in_progress();
        console_error("\nout of memory\n");
        return 1;
    }
}
