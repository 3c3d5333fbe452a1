// The whole start-up: each case runs the program's start-up sequence in a
// child process (this executable with --child) with its own HOME, and a
// small driver in the child answers the dialogs the way the case says.
#include "InputDialog.h"
#include "LicenseAgreementDlg.h"
#include "Login.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "RedisServer.h"
#include "Startup.h"
#include "qz_redis.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed at once because stdout is a pipe here and so fully buffered, and std::_Exit()
    // further down ends the process without flushing stdio. Without this the "unexpected ..." line
    // would be lost.
    std::fflush(stdout);
}

// Child side. ORVANE_AGREEMENT: accept, accept-ticked or reject;
// ORVANE_LOGIN: connect (to 127.0.0.1:ORVANE_REDIS_PORT) or reject.
void driveDialogs()
{
    auto timer = new QTimer(qApp);
    // Shared by the copies of the lambda and alive as long as the connection. A QPointer turns
    // null when its dialog is destroyed, so a later dialog allocated at the same address is not
    // mistaken for one already answered.
    auto handled = std::make_shared<QList<QPointer<QWidget>>>();
    QObject::connect(timer, &QTimer::timeout, [handled] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || handled->contains(modal))
            return;
        // Recorded before the answer is given: later ticks may still find the same dialog open,
        // for instance while the login waits for its connection, and must not answer it twice.
        handled->append(modal);
        if (auto agreement = qobject_cast<LicenseAgreementDlg *>(modal)) {
            say(QStringLiteral("agreement ") + agreement->windowTitle());
            // Off by default, since the extra line would break the exact line lists that the other
            // cases compare.
            if (qEnvironmentVariableIsSet("ORVANE_REPORT_SCALE"))
                say(QStringLiteral("scale %1 %2")
                        .arg(agreement->devicePixelRatioF())
                        .arg(OrvaneApplication::instance()->scaleFactor));
            const QString action = qEnvironmentVariable("ORVANE_AGREEMENT");
            // Ticked before the click below, because the click ends the dialog and its checkbox
            // must already be set by then.
            if (action == QLatin1String("accept-ticked"))
                agreement->findChild<QCheckBox *>(QStringLiteral("checkBox"))->setChecked(true);
            // "accept" and "accept-ticked" both press pushButton_2; any other value presses
            // pushButton, which declines.
            agreement
                ->findChild<QPushButton *>(action.startsWith(QLatin1String("accept")) ? QStringLiteral("pushButton_2")
                                                                                      : QStringLiteral("pushButton"))
                ->click();
        } else if (auto login = qobject_cast<Login *>(modal)) {
            say(QStringLiteral("login"));
            // Covers "connect" and "connect-nowhere" alike. The two differ in the port that
            // runChild() put into the environment, not in what is typed here.
            if (qEnvironmentVariable("ORVANE_LOGIN").startsWith(QLatin1String("connect"))) {
                login->findChild<QComboBox *>(QStringLiteral("comboBox_Redis_Server"))
                    ->setEditText(QStringLiteral("127.0.0.1"));
                login->findChild<QLineEdit *>(QStringLiteral("lineEdit_Redis_Port"))
                    ->setText(qEnvironmentVariable("ORVANE_REDIS_PORT"));
                // Clicked from the event loop: the driver must keep running
                // while the click shows a box of its own.
                QTimer::singleShot(
                    0, login->findChild<QPushButton *>(QStringLiteral("pushButton_Connect")), &QPushButton::click);
            } else {
                login->reject();
            }
        } else {
            // Nothing else may come up; end here rather than hang.
            say(QStringLiteral("unexpected ") + QString::fromLatin1(modal->metaObject()->className()));
            // Leaves from inside the dialog's own event loop, so runOrvane() never returns and no
            // "exit" line follows. Status 3 is what the "redis unreachable" row expects, after its
            // QMessageBox.
            std::_Exit(3);
        }
    });
    timer->start(20);
}

int childMain(int argc, char **argv)
{
    // The application object is created inside runOrvane(), and the driver's timer needs it as
    // parent. Qt calls a pre-routine while that object is being constructed, so the driver is in
    // place before the first dialog.
    qAddPreRoutine(driveDialogs);
    // The program sees the arguments after --child.
    argv[1] = argv[0];
    // Dropping one entry leaves a normal command line: "exe --child --settings dir" with argc 4
    // becomes "exe --settings dir" with argc 3. The callback supplies the main window, and its
    // output shows that the sequence got past the login.
    const int code = runOrvane(argc - 1, argv + 1, [] {
        say(QStringLiteral("identity %1|%2|%3|%4|%5")
                .arg(QCoreApplication::organizationName(), QCoreApplication::organizationDomain(),
                    QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
                .arg(QSettings::defaultFormat() == QSettings::IniFormat ? QStringLiteral("ini")
                                                                        : QStringLiteral("native")));
        say(QStringLiteral("main window, redis connected %1")
                .arg(qz_redis_is_connected(qz_redis_default()) ? QStringLiteral("yes") : QStringLiteral("no")));
        auto window = new QWidget;
        // Queued, because QCoreApplication::exit() has no effect until the event loop runs, and
        // that starts after this callback has returned. Code 7 marks a start-up that went all the
        // way through.
        QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
        return window;
    });
    // Prints the value as returned. The parent sees just its low eight bits, so a return of -1
    // appears as the line "exit -1" together with process status 255.
    say(QStringLiteral("exit %1").arg(code));
    return code;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    // One server for all cases, started in initTestCase(); children learn its port through
    // ORVANE_REDIS_PORT.
    RedisServer m_redis;

    struct Run
    {
        // The child's own status, or -1000 if it did not finish and -2000 if it crashed. Both lie
        // outside 0 to 255, so they cannot be confused with a real status.
        int exitCode = 0;
        QStringList lines;
    };

    // Runs this executable again as a child and collects what say() printed there. Calls that pass
    // the same home see the settings left by earlier ones, which is how the tests check what is
    // remembered; a new home gives a first start.
    Run runChild(const QString &home, const QString &agreement, const QString &login,
        const QStringList &arguments = {}, const QStringList &extraEnv = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        // The XDG variables take precedence over HOME, so a value inherited from the developer's
        // session would lead the child to the real user's settings.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/orvane-no-bus"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVANE_AGREEMENT"), agreement);
        env.insert(QStringLiteral("ORVANE_LOGIN"), login);
        // "connect-nowhere" gets a free port instead of the server's, so the login attempt fails
        // and brings up a message box.
        env.insert(QStringLiteral("ORVANE_REDIS_PORT"),
            QString::number(login == QLatin1String("connect-nowhere") ? RedisServer::freePort() : m_redis.port()));
        env.insert(QStringLiteral("ORVANE_UPDATE_URL"), QString());
        // A user whose locale is Chinese, unless the test says otherwise.
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("zh_CN"));
        // Applied last so that a test can replace the values set above. The split is at the first
        // "=": "LANGUAGE=en_US" gives the name LANGUAGE and the value en_US, and further "=" signs
        // stay in the value.
        for (const QString &assignment : extraEnv)
            env.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), QStringList { QStringLiteral("--child") } + arguments);
        Run run;
        // Also false when the child could not be started at all, so -1000 does not necessarily
        // mean that a minute has passed.
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            run.exitCode = -1000;
        } else {
            // exitCode() is meaningful only after a normal exit, hence the separate value for a
            // crash.
            run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2000;
        }
        // Read after a timeout too, so a failing comparison shows how far the child got. Standard
        // error is a separate channel, which keeps Qt's own warnings out of the lines.
        run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return run;
    }

private slots:
    void initTestCase() { REDIS_START(m_redis); }

    void sequence_data()
    {
        QTest::addColumn<QString>("agreement");
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("expectExit");
        QTest::addColumn<QStringList>("expectLines");

        const QString title = QStringLiteral("agreement TavrelCTI接口客户端 用户使用协议");
        // The login answer is "connect" although no login may appear: if the program went on after
        // the refusal, a "login" line would give it away.
        QTest::newRow("agreement declined") << "reject"
                                            << "connect" << 255 << QStringList { title, "exit -1" };
        QTest::newRow("login declined") << "accept"
                                        << "reject" << 255 << QStringList { title, "login", "exit -1" };
        QTest::newRow("redis unreachable")
            << "accept"
            << "connect-nowhere" << 3 << QStringList { title, "login", "unexpected QMessageBox" };
        QTest::newRow("logged in")
            << "accept"
            << "connect" << 7
            << QStringList { title, "login",
                   QStringLiteral("identity vemq|%1|Orvane|1.0.14|ini").arg(QStringLiteral(ORVANE_ORGANIZATION_DOMAIN)),
                   "main window, redis connected yes", "exit 7" };
    }

    void sequence()
    {
        QFETCH(QString, agreement);
        QFETCH(QString, login);
        QFETCH(int, expectExit);
        QFETCH(QStringList, expectLines);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const Run run = runChild(home.path(), agreement, login);
        // The lines are compared before the status because they name the step at which the
        // sequence went wrong.
        QCOMPARE(run.lines, expectLines);
        QCOMPARE(run.exitCode, expectExit);
        // Without "不再提示" the agreement is not remembered.
        QVERIFY(!QFile::exists(home.filePath(QStringLiteral(".config/Tavrel/TavrelCTI接口客户端.conf"))));
    }

    // Ticking "不再提示" skips the agreement at every later start; the
    // profile lands in the INI file of vemq/Orvane.
    void agreementRemembered()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        Run run = runChild(home.path(), QStringLiteral("accept-ticked"), QStringLiteral("connect"));
        QCOMPARE(run.exitCode, 7);
        QCOMPARE(run.lines.value(0), QStringLiteral("agreement TavrelCTI接口客户端 用户使用协议"));

        const QString agreementFile = home.filePath(QStringLiteral(".config/Tavrel/TavrelCTI接口客户端.conf"));
        QVERIFY(QFile::exists(agreementFile));
        QCOMPARE(QSettings(agreementFile, QSettings::IniFormat).value(QStringLiteral("accept")).toString(),
            QStringLiteral("true"));
        const QString profileFile = home.filePath(QStringLiteral(".config/vemq/Orvane.ini"));
        QVERIFY(QFile::exists(profileFile));
        const QSettings profiles(profileFile, QSettings::IniFormat);
        QCOMPARE(profiles.value(QStringLiteral("login/last")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(profiles.value(QStringLiteral("login/127.0.0.1/redis.port")).toInt(), int(m_redis.port()));

        // Second start with the same home. The driver would now decline the agreement, so a first
        // line of "login" proves that the dialog did not come up.
        run = runChild(home.path(), QStringLiteral("reject"), QStringLiteral("reject"));
        QCOMPARE(run.lines, (QStringList { QStringLiteral("login"), QStringLiteral("exit -1") }));
        QCOMPARE(run.exitCode, 255);
    }

    // --settings moves the profiles and the agreement flag into the given
    // directory (created when missing) and leaves the user's own untouched.
    void settingsDirectory()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Two levels deep, neither of which exists yet, so the whole path has to be created.
        const QString dir = home.filePath(QStringLiteral("elsewhere/settings"));
        const QStringList arguments { QStringLiteral("--settings"), dir };
        const QString title = QStringLiteral("agreement TavrelCTI接口客户端 用户使用协议");

        Run run = runChild(home.path(), QStringLiteral("accept-ticked"), QStringLiteral("connect"), arguments);
        QCOMPARE(run.exitCode, 7);
        QCOMPARE(run.lines.value(0), title);
        QCOMPARE(QSettings(dir + QStringLiteral("/Tavrel/TavrelCTI接口客户端.conf"), QSettings::IniFormat)
                     .value(QStringLiteral("accept"))
                     .toString(),
            QStringLiteral("true"));
        QCOMPARE(QSettings(dir + QStringLiteral("/vemq/Orvane.ini"), QSettings::IniFormat)
                     .value(QStringLiteral("login/127.0.0.1/redis.port"))
                     .toInt(),
            int(m_redis.port()));
        // Checked before the last run below, which uses the default location.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".config/Tavrel"))));
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".config/vemq"))));

        // The same directory again: the agreement is remembered there...
        run = runChild(home.path(), QStringLiteral("reject"), QStringLiteral("reject"), arguments);
        QCOMPARE(run.lines, (QStringList { QStringLiteral("login"), QStringLiteral("exit -1") }));
        // ...and not in the default location.
        run = runChild(home.path(), QStringLiteral("reject"), QStringLiteral("reject"));
        QCOMPARE(run.lines, (QStringList { title, QStringLiteral("exit -1") }));
    }

    // The texts follow the locale's language for messages (Chinese for any
    // Chinese locale, else English); --language overrides it.
    void language_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("title");
        const QString chinese = QStringLiteral("agreement TavrelCTI接口客户端 用户使用协议");
        const QString english = QStringLiteral("agreement TavrelCTI Interface Client User agreement");
        // All of these are set because runChild() presets LANGUAGE to zh_CN and the inherited
        // environment may carry the others; LC_ALL outranks LC_MESSAGES, which outranks LANG.
        const QStringList cLocale { "LANGUAGE=", "LC_ALL=C", "LC_MESSAGES=C", "LANG=C" };
        QTest::newRow("zh_CN") << QStringList {} << QStringList { "LANGUAGE=zh_CN" } << chinese;
        QTest::newRow("zh_TW") << QStringList {} << QStringList { "LANGUAGE=zh_TW" } << chinese;
        QTest::newRow("en_US") << QStringList {} << QStringList { "LANGUAGE=en_US" } << english;
        QTest::newRow("de_DE") << QStringList {} << QStringList { "LANGUAGE=de_DE" } << english;
        QTest::newRow("C") << QStringList {} << cLocale << english;
        QTest::newRow("--language zh_CN, C locale") << QStringList { "--language", "zh_CN" } << cLocale << chinese;
        QTest::newRow("--language en, Chinese locale") << QStringList { "--language", "en" }
                                                       << QStringList { "LANGUAGE=zh_CN" } << english;
        // "none" yields the Chinese title even in the C locale, where a start without the option
        // gives the English one.
        QTest::newRow("--language none, C locale") << QStringList { "--language", "none" } << cLocale << chinese;
    }

    void language()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(QString, title);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Declining at once is enough, as the title of the first dialog already shows the language
        // in use.
        const Run run = runChild(home.path(), QStringLiteral("reject"), QStringLiteral("reject"), arguments, environment);
        QCOMPARE(run.lines, (QStringList { title, QStringLiteral("exit -1") }));
        QCOMPARE(run.exitCode, 255);
    }

    // A command-line mistake ends the program before any dialog.
    void badCommandLine()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The driver is ready to answer dialogs, so any that appeared would add a line before
        // "exit 2".
        const Run run = runChild(home.path(), QStringLiteral("accept"), QStringLiteral("reject"),
            { QStringLiteral("--no-such-option") });
        QCOMPARE(run.lines, QStringList { QStringLiteral("exit 2") });
        QCOMPARE(run.exitCode, 2);
    }

    // Window and dialogs scale with the screen: whole factors through the
    // toolkit's high-DPI scaling, the rest through scaleFactor.
    void highDpi_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("pixelRatio");
        QTest::addColumn<double>("scaleFactor");
        QTest::newRow("96") << 96 << 1.0 << 1.0;
        // In each row pixelRatio times scaleFactor equals dpi / 96. Here 144 / 96 = 1.5 is not
        // whole, so the ratio stays 1 and scaleFactor carries 1.5; at 192 the quotient 2 goes
        // entirely into the ratio.
        QTest::newRow("144") << 144 << 1.0 << 1.5;
        QTest::newRow("192") << 192 << 2.0 << 1.0;
        QTest::newRow("288") << 288 << 3.0 << 1.0;
    }

    void highDpi()
    {
        QFETCH(int, dpi);
        QFETCH(double, pixelRatio);
        QFETCH(double, scaleFactor);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const Run run = runChild(home.path(), QStringLiteral("reject"), QStringLiteral("reject"), {},
            { QStringLiteral("QT_FONT_DPI=%1").arg(dpi), QStringLiteral("ORVANE_REPORT_SCALE=1") });
        QCOMPARE(run.exitCode, 255);
        // Index 1 is the line after the agreement title. Both sides format the doubles through
        // arg(), so 1.0 reads "1" and 1.5 reads "1.5"; a missing line yields an empty string and
        // fails the comparison.
        QCOMPARE(run.lines.value(1), QStringLiteral("scale %1 %2").arg(pixelRatio).arg(scaleFactor));
    }
};

int main(int argc, char **argv)
{
    // Decided before any application object exists, since runOrvane() creates its own and a
    // process may hold just one at a time.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return childMain(argc, argv);
    // The parent shows no windows, so a core application will do; it is needed for the event
    // handling of QProcess and for applicationFilePath().
    QCoreApplication app(argc, argv);
    TestStartup tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_Startup.moc"
