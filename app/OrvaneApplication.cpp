/*
 * Derives the scale factor from the primary screen, so 144 dpi gives 1.5, and keeps 1.0 without a
 * screen.
 */
#include "OrvaneApplication.h"

#include <QScreen>

OrvaneApplication::OrvaneApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    if (QScreen *screen = primaryScreen())
        scaleFactor = screen->logicalDotsPerInch() / 96.0;
}

OrvaneApplication::~OrvaneApplication() = default;

OrvaneApplication *OrvaneApplication::instance()
{
    return dynamic_cast<OrvaneApplication *>(QCoreApplication::instance());
}
