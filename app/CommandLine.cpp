/*
 * Translates the argument list into an OrvaneCommandLine value without printing or exiting;
 * carrying out the action is left to the caller. All options are declared first and parsed once,
 * and an unknown option fails before anything else is looked at. Then help wins over version, and
 * both win over stray arguments and bad values of --settings or --language. Parsing only returns
 * the settings directory; useSettingsDir() is what applies one to QSettings.
 */
#include "CommandLine.h"

#include "Language.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace {

// The toolkit's own options, taken out of argv by the application object.
// They are declared here, hidden from the help, so that they are not
// reported as unknown.
void addToolkitOptions(QCommandLineParser &parser)
{
    static const char *const withValue[] = { "platform", "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon", "qwindowtitle", "session", "display", "geometry", "title", "name", "style",
        "stylesheet", "qmljsdebugger" };
    static const char *const flags[] = { "reverse", "widgetcount", "nograb", "dograb", "sync", "testability" };
    for (const char *name : withValue) {
        QCommandLineOption option(QString::fromLatin1(name));
        // A value name makes the parser take the next argument as the option's value. Without it
        // "-platform offscreen" would leave "offscreen" as a positional argument, and the start
        // would be refused as unexpected.
        option.setValueName(QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

OrvaneCommandLine failure(const QString &message)
{
    OrvaneCommandLine result;
    result.action = OrvaneCommandLine::Fail;
    // For the message "Unexpected argument 'x'." the first line reads "orvane: Unexpected argument
    // 'x'." and the second points to the help.
    result.text = QStringLiteral("orvane: %1\nTry 'orvane --help' for more information.\n").arg(message);
    return result;
}

// The help text names the program after QCoreApplication::arguments(); when
// there is no application object yet, a plain one stands in for as long as
// the text is built.
QString helpText(const QCommandLineParser &parser)
{
    if (QCoreApplication::instance())
        return parser.helpText();
    // QCoreApplication keeps referring to argc and argv for its whole life, so they are static and
    // not temporaries.
    static int argc = 1;
    static char name[] = "orvane";
    static char *argv[] = { name, nullptr };
    // Destroyed on return, after the text has been built, so the real application object can still
    // be created later.
    QCoreApplication standIn(argc, argv);
    return parser.helpText();
}

} // namespace

OrvaneCommandLine parseOrvaneCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // "-platform offscreen" is one option, as the toolkit reads it.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Administration client for a call-centre telephony server configured in Redis."));
    // Not addHelpOption(): its --help-all would list the toolkit's options,
    // which this program leaves to the toolkit.
    const QCommandLineOption help({ QStringLiteral("h"), QStringLiteral("help") },
        QStringLiteral("Displays help on commandline options."));
    // Declared by hand, so parse() treats it as an ordinary option and the isSet(help) test below
    // has to act on it.
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption settings(QStringLiteral("settings"),
        QStringLiteral("Keep the settings (connection profiles, user agreement) in <directory> instead of the "
                       "user's configuration directory."),
        QStringLiteral("directory"));
    parser.addOption(settings);
    const QCommandLineOption language(QStringLiteral("language"),
        QStringLiteral("Show the texts in <language>: zh_CN (Chinese), en (English) or none (as written in the "
                       "program). Without it, Chinese for a Chinese locale, else English."),
        QStringLiteral("language"));
    parser.addOption(language);
    addToolkitOptions(parser);

    // parse() reports a problem by returning false, whereas process() would print the message and
    // end the program itself.
    if (!parser.parse(arguments))
        return failure(parser.errorText());

    OrvaneCommandLine result;
    // Tested before the values are checked, so "--help --language xx" still shows the help.
    if (parser.isSet(help)) {
        result.action = OrvaneCommandLine::ShowHelp;
        result.text = helpText(parser);
        return result;
    }
    if (parser.isSet(version)) {
        result.action = OrvaneCommandLine::ShowVersion;
        result.text = QStringLiteral("%1 %2\n").arg(
            QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));
    if (parser.isSet(settings)) {
        // values() lists one entry for each time the option was given, so "--settings a --settings
        // b" gives two and is refused; value() would quietly take the last. The option is set
        // here, so constFirst() has an entry to return.
        const QStringList values = parser.values(settings);
        if (values.size() > 1)
            return failure(QStringLiteral("--settings is given more than once."));
        const QString dir = values.constFirst();
        if (dir.isEmpty())
            return failure(QStringLiteral("The settings directory is empty."));
        const QFileInfo info(dir);
        // A path that does not exist yet is accepted; only an existing file or other non-directory
        // is refused.
        if (info.exists() && !info.isDir())
            return failure(QStringLiteral("'%1' is not a directory.").arg(dir));
        // Made absolute now, so a later change of the working directory does not move it: started
        // in /home/u, "conf/../data" becomes "/home/u/data".
        result.settingsDir = QDir::cleanPath(info.absoluteFilePath());
    }
    if (parser.isSet(language)) {
        const QStringList values = parser.values(language);
        if (values.size() > 1)
            return failure(QStringLiteral("--language is given more than once."));
        // The comparison is case-sensitive, so "EN" is refused and the message lists the accepted
        // spellings.
        if (!orvaneLanguages().contains(values.constFirst()))
            return failure(QStringLiteral("Unknown language '%1'; --language takes %2.")
                               .arg(values.constFirst(), orvaneLanguages().join(QStringLiteral(", "))));
        result.language = values.constFirst();
    }
    return result;
}

void useSettingsDir(const QString &dir)
{
    // QSettings keeps a separate path for each format, so both are set. Objects that already exist
    // keep their old path.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
}
