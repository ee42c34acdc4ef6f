// zelctl: tests the ZEL clock device, reads and synchronises its clock and flashes its firmware from a shell.
#include "cli/Zelctl.h"

int main(int argc, char* argv[])
{
    return RunZelctl(argc, argv);
}
