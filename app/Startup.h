// The program's start-up: identity of the settings store, the user
// agreement, the login, then the main window and the event loop.
#ifndef ORVANE_APP_STARTUP_H
#define ORVANE_APP_STARTUP_H

#include <QString>

#include <functional>

class QWidget;

// Organisation, domain, application name and version, and the INI format
// as the default format of the settings store.
void setOrvaneIdentity();

// The texts the user agreement is built with.
QString orvaneProductName(); // "TavrelCTI接口客户端"
QString orvaneFullProvider(); // the maker's full name, a setting of the build
QString orvaneShortProvider(); // "Tavrel"

// Runs the whole program; makeMainWindow builds the main window once the
// login has succeeded. Returns the exit code: -1 when the agreement or the
// login is declined, else the event loop's result. --help and --version print
// and return 0 without a window; a wrong command line prints why and returns
// usageErrorExitCode (CommandLine.h).
int runOrvane(int argc, char **argv, const std::function<QWidget *()> &makeMainWindow);

#endif
