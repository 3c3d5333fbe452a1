// The program's command line: --help, --version, the settings location and
// the language,
// read before any window system is touched so that --help and --version
// work without a display.
#ifndef ORVANE_APP_COMMANDLINE_H
#define ORVANE_APP_COMMANDLINE_H

#include <QString>
#include <QStringList>

struct OrvaneCommandLine
{
    enum Action {
        Run, // start the program
        ShowHelp, // print text on standard output, exit 0
        ShowVersion, // print text on standard output, exit 0
        Fail // print text on standard error, exit with usageErrorExitCode
    };

    Action action = Run;
    QString text;
    // Directory holding the settings instead of the user's configuration
    // directory; absolute, empty for the default.
    QString settingsDir;
    // One of orvaneLanguages() (Language.h), or empty for the language of
    // the system's locale.
    QString language;
};

constexpr int usageErrorExitCode = 2;

// Parses the arguments (the first is the program). Options of the toolkit
// itself (-platform, -style, ...) are accepted and left for the application
// object. Uses the application name and version already set.
OrvaneCommandLine parseOrvaneCommandLine(const QStringList &arguments);

// Makes every user-scope settings file (INI and native format) live under
// dir instead of the user's configuration directory. Call before the first
// settings object is built.
void useSettingsDir(const QString &dir);

#endif
