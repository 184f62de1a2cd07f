#include "front/front.h"

int main(int argc, char** argv)
{
    return zmkxpand_main(argc, argv);
}
