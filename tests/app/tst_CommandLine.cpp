// The orvane program's command line, run as the user runs it: with no
// display at all, so that anything that would open a window fails.
#include "CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Command lines that print something and leave are run through the real program by run(), which
// captures exit code and both outputs. Those that would go on to open the window are handed to
// parseOrvaneCommandLine() inside this process, and only the parsed result is compared. The help
// text also serves as the list of known options, against which the manual page is checked.
class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    struct Run
    {
        // Stays -1 when the program did not start or did not finish in time, and becomes -2 after
        // a crash. Neither equals the 0 or 2 the tests expect.
        int exitCode = -1;
        QString out;
        QString err;
    };

    static QString program()
    {
        // There is no fallback: without the variable the path becomes "/app/orvane", and
        // initTestCase() is where that shows.
        return qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/app/orvane");
    }

    static Run run(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since an inherited value such as "offscreen" would let a
        // window open without a display.
        for (const char *name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(env);
        process.start(program(), arguments);
        Run result;
        // Also false when the program could not be started. The result then keeps its defaults,
        // and whatever was printed is dropped.
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // Long options the help lists, e.g. "--settings".
    static QStringList longOptions(const QString &help)
    {
        QStringList names;
        // Takes the name at the start of a line, after blanks and an optional short form: "  -h,
        // --help  Displays" gives "--help", and "--settings <directory>" gives "--settings". An
        // option mentioned inside a description is not picked up, because the multiline ^ ties the
        // match to a line start.
        QRegularExpressionMatchIterator it
            = QRegularExpression(QStringLiteral("^\\s+(?:-\\w, )?(--[\\w-]+)"), QRegularExpression::MultilineOption)
                  .globalMatch(help);
        while (it.hasNext())
            names.append(it.next().captured(1));
        return names;
    }

private slots:
    void initTestCase() { QVERIFY2(QFile::exists(program()), qPrintable(program())); }

    void printsWithoutDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected"); // a line of standard output
        const QString usage = QStringLiteral("Usage: orvane [options]");
        const QString version = QStringLiteral("Orvane 1.0.14");
        QTest::newRow("--help") << QStringList { "--help" } << usage;
        QTest::newRow("-h") << QStringList { "-h" } << usage;
        QTest::newRow("--version") << QStringList { "--version" } << version;
        QTest::newRow("-v") << QStringList { "-v" } << version;
        // The directory does not exist, yet nothing may be reported about it: the row still needs
        // exit code 0 and an empty standard error.
        QTest::newRow("help wins over settings") << QStringList { "--settings", "/nonexistent", "--help" } << usage;
        // The xcb platform needs the display that run() takes away, so this passes only if the
        // version is printed without loading it.
        QTest::newRow("toolkit option") << QStringList { "-platform", "xcb", "--version" } << version;
        QTest::newRow("toolkit option, two dashes") << QStringList { "--style=Fusion", "--version" } << version;
    }

    void printsWithoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const Run result = run(arguments);
        // Compared first, so that a failing row shows the program's own message and not just a
        // differing exit code.
        QCOMPARE(result.err, QString());
        QCOMPARE(result.exitCode, 0);
        // Splitting makes the expected text match a whole line; "Orvane 1.0.14" inside a longer
        // line would not do.
        QVERIFY2(result.out.split(QLatin1Char('\n')).contains(expected), qPrintable(result.out));
    }

    void helpListsOptions()
    {
        const Run result = run({ QStringLiteral("--help") });
        QCOMPARE(result.exitCode, 0);
        // Names and order must both match, so a new option has to be added here too.
        QCOMPARE(longOptions(result.out),
            (QStringList { QStringLiteral("--help"), QStringLiteral("--version"), QStringLiteral("--settings"),
                QStringLiteral("--language") }));
        QVERIFY(result.out.contains(QStringLiteral("--settings <directory>")));
        QVERIFY(result.out.contains(QStringLiteral("--language <language>")));
        // The toolkit's options are accepted but not advertised.
        QVERIFY(!result.out.contains(QStringLiteral("platform")));
    }

    // Every option the program knows is documented in the manual page.
    void manualPageCoversOptions()
    {
        QFile page(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/share/man/orvane.1.in"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        // The page source writes hyphens as "\-", so "\-\-help" must become "--help" before the
        // search.
        const QString text = QString::fromUtf8(page.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        const QStringList options = longOptions(run({ QStringLiteral("--help") }).out);
        // If the program failed to run there would be no options, and the loop below would pass
        // without checking anything.
        QVERIFY(!options.isEmpty());
        for (const QString &option : options)
            QVERIFY2(text.contains(option), qPrintable(option));
    }

    // The settings directory is kept absolute, whatever the working
    // directory does later.
    void settingsDirectory_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        // Both this value and the parser use the working directory of this same process, so they
        // agree wherever the test is started.
        QTest::newRow("relative") << QStringList { "--settings", "demo/settings" }
                                  << QDir::current().absoluteFilePath(QStringLiteral("demo/settings"));
        // The trailing slash is dropped, as the next row folds "a/.." away.
        QTest::newRow("with =") << QStringList { "--settings=/srv/orvane/" } << "/srv/orvane";
        QTest::newRow("dot-dot") << QStringList { "--settings", "/srv/a/../orvane" } << "/srv/orvane";
        QTest::newRow("none") << QStringList {} << QString();
    }

    void settingsDirectory()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        // The first entry stands for the program name, which has to be there in front of the real
        // arguments; run() needs none, as QProcess supplies it.
        const OrvaneCommandLine parsed = parseOrvaneCommandLine(QStringList { QStringLiteral("orvane") } + arguments);
        QCOMPARE(parsed.action, OrvaneCommandLine::Run);
        QCOMPARE(parsed.settingsDir, expected);
    }

    // The language of the texts; empty when the locale decides.
    void language_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Chinese") << QStringList { "--language", "zh_CN" } << "zh_CN";
        QTest::newRow("English") << QStringList { "--language=en" } << "en";
        // "none" is passed on as a value of its own and differs from the empty text of the last
        // row.
        QTest::newRow("source texts") << QStringList { "--language", "none" } << "none";
        QTest::newRow("with settings") << QStringList { "--settings", "/srv/orvane", "--language", "en" } << "en";
        QTest::newRow("not given") << QStringList {} << QString();
    }

    void language()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        const OrvaneCommandLine parsed = parseOrvaneCommandLine(QStringList { QStringLiteral("orvane") } + arguments);
        QCOMPARE(parsed.action, OrvaneCommandLine::Run);
        QCOMPARE(parsed.language, expected);
    }

    void rejected_data()
    {
        // The test's own executable is a path that surely exists and is not a directory.
        const QString file = QCoreApplication::applicationFilePath();
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // The message names the option without its dashes, for the long and the short form alike.
        QTest::newRow("unknown option") << QStringList { "--bogus" } << "orvane: Unknown option 'bogus'.";
        QTest::newRow("unknown short option") << QStringList { "-x" } << "orvane: Unknown option 'x'.";
        QTest::newRow("argument") << QStringList { "extra" } << "orvane: Unexpected argument 'extra'.";
        QTest::newRow("settings without value") << QStringList { "--settings" }
                                                << "orvane: Missing value after '--settings'.";
        // An empty value is not a missing one: the row above has nothing after the option, this
        // one has an empty argument, and the messages differ.
        QTest::newRow("settings empty") << QStringList { "--settings", "" }
                                        << "orvane: The settings directory is empty.";
        QTest::newRow("settings twice") << QStringList { "--settings", "/tmp/a", "--settings", "/tmp/b" }
                                        << "orvane: --settings is given more than once.";
        QTest::newRow("settings is a file") << QStringList { "--settings", file }
                                            << QStringLiteral("orvane: '%1' is not a directory.").arg(file);
        const QString languages = QStringLiteral("--language takes zh_CN, en, none.");
        QTest::newRow("language unknown") << QStringList { "--language", "fr" }
                                          << "orvane: Unknown language 'fr'; " + languages;
        // Language names are compared with their case, so "ZH_cn" is refused although "zh_CN" is
        // accepted.
        QTest::newRow("language in another case") << QStringList { "--language", "ZH_cn" }
                                                  << "orvane: Unknown language 'ZH_cn'; " + languages;
        QTest::newRow("language empty") << QStringList { "--language", "" } << "orvane: Unknown language ''; " + languages;
        QTest::newRow("language without value") << QStringList { "--language" }
                                                << "orvane: Missing value after '--language'.";
        QTest::newRow("language twice") << QStringList { "--language", "en", "--language", "zh_CN" }
                                        << "orvane: --language is given more than once.";
    }

    // A wrong command line is reported on standard error with exit code 2,
    // before any window is attempted.
    void rejected()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QString());
        // The whole of standard error is compared, final newline included, so one extra warning
        // line would fail the row.
        QCOMPARE(result.err, message + QStringLiteral("\nTry 'orvane --help' for more information.\n"));
    }
};

// Without a GUI application this test needs no display itself, yet it still has the application
// object that applicationFilePath() relies on.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_CommandLine.moc"
