/*
 * Hands the command line to runMain and exits with its status.
 */
#include "kvgui/Startup.h"

int main(int argc, char **argv)
{
    return kvgui::runMain(argc, argv);
}
