#include "front/front.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    install_interruption_cleanup();
    return zmkxpand_main(argc, argv);
}
