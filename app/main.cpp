/*
 * Starts the program with OrvaneWidget as its main window.
 */
#include "OrvaneWidget.h"
#include "Startup.h"

int main(int argc, char **argv)
{
    return runOrvane(argc, argv, [] { return new OrvaneWidget; });
}
