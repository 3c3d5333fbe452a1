// The whole program, offscreen: the start-up function of the orvane
// executable with the real main window, against a redis-server seeded with
// the demo data. A timer drives the agreement and the login like a user and
// then walks through the main window.
#include "LicenseAgreementDlg.h"
#include "Login.h"
#include "OrvaneApplication.h"
#include "OrvaneWidget.h"
#include "RedisServer.h"
#include "Startup.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

// runOrvane() blocks the test function until the program ends, so the checks run from a timer
// inside the program's own event loops. Each tick calls drive(), which passes the current screen
// to the handler for m_step; the handler checks it, moves the step on and clicks. The test
// function then examines what the run left behind.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void agreementLoginAndMainWindow_data();
    void agreementLoginAndMainWindow();

private:
    // In the order of a run. The time-out message prints the number, so 1 means stuck at the
    // login.
    enum class Step { Agreement, Login, MainWindow, Closing, Done };
    static void startDriver();
    void drive();
    void agreement(QWidget *dialog);
    void login(QWidget *dialog);
    void mainWindow();

    RedisServer m_server;
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
    // Becomes null by itself when the window is destroyed, which the test checks after the run.
    QPointer<OrvaneWidget> m_window;
    QTimer *m_driver = nullptr;
    QElapsedTimer m_clock;
    Step m_step = Step::Agreement;
    QStringList m_dialogsSeen;
    bool m_typeLogin = true;

    // A pre-routine is a plain function without arguments, so the running test is reached through
    // this pointer. It is null outside a run.
    static TestEndToEnd *s_current;
};

TestEndToEnd *TestEndToEnd::s_current = nullptr;

void TestEndToEnd::initTestCase()
{
    REDIS_START(m_server);
    const QString tool = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed");
    const QString demo = qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo");
    QProcess seed;
    seed.start(tool, { QStringLiteral("--port"), QString::number(m_server.port()), demo });
    QVERIFY2(seed.waitForFinished(30000), qPrintable(tool));
    QVERIFY2(seed.exitStatus() == QProcess::NormalExit && seed.exitCode() == 0,
        qPrintable(QString::fromUtf8(seed.readAllStandardError())));

    // The program's settings go to a private place.
    QVERIFY(m_home.isValid());
    // Saved for cleanupTestCase(). Both variables are redirected because QSettings looks in
    // XDG_CONFIG_HOME first and falls back to .config under HOME.
    m_savedHome = qgetenv("HOME");
    m_savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
}

void TestEndToEnd::cleanupTestCase()
{
    qputenv("HOME", m_savedHome);
    // qgetenv() returns a null array for a variable that was not set, as opposed to one set to an
    // empty text; only the former is removed again.
    if (m_savedConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
}

// Runs inside the application object's constructor: from here on timers work.
void TestEndToEnd::startDriver()
{
    TestEndToEnd *test = s_current;
    // The routine stays registered after the run, so an application object created at another time
    // must not start a driver.
    if (!test)
        return;
    test->m_clock.start();
    // Has no parent: the test function deletes it once runOrvane() has returned.
    test->m_driver = new QTimer;
    test->m_driver->setInterval(50);
    QObject::connect(test->m_driver, &QTimer::timeout, [test] {
        test->drive();
        // A failing QVERIFY or QCOMPARE only returns from the handler it stands in, and the
        // program would run on. So the result is looked up after every tick.
        if (QTest::currentTestFailed() && test->m_step != Step::Done) {
            // Leave every dialog and the event loop: the test ends with the failure.
            test->m_step = Step::Done;
            test->m_driver->stop();
            QCoreApplication::exit(1);
        }
    });
    test->m_driver->start();
}

void TestEndToEnd::drive()
{
    // The clock starts in startDriver(), so the two minutes cover the whole run of one data row,
    // not a single step.
    if (m_clock.elapsed() > 120000)
        QFAIL(qPrintable(QStringLiteral("the program did not get past step %1").arg(int(m_step))));
    QWidget *modal = QApplication::activeModalWidget();
    switch (m_step) {
    case Step::Agreement:
        // No dialog yet means nothing to do; the next tick looks again.
        if (modal)
            agreement(modal);
        break;
    case Step::Login:
        if (modal)
            login(modal);
        break;
    case Step::MainWindow:
        // Once Connect has been pressed no modal dialog is expected, so an error box fails the run
        // with its class and title.
        if (modal)
            QFAIL(qPrintable(QStringLiteral("unexpected dialog %1: %2")
                                 .arg(modal->metaObject()->className(), modal->windowTitle())));
        // The pointer is set when the program asks for its window, which may be some ticks before
        // the window is shown.
        if (m_window && m_window->isVisible())
            mainWindow();
        break;
    case Step::Closing:
    case Step::Done:
        break;
    }
}

void TestEndToEnd::agreement(QWidget *dialog)
{
    QVERIFY2(qobject_cast<LicenseAgreementDlg *>(dialog), dialog->metaObject()->className());
    m_dialogsSeen << QStringLiteral("agreement");
    auto *accept = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_2"));
    QVERIFY(accept);
    QCOMPARE(accept->text(), QStringLiteral("接受"));
    // Set before the click: click() runs the connected slots at once, and a tick arriving during
    // them must not accept the agreement a second time.
    m_step = Step::Login;
    accept->click();
}

void TestEndToEnd::login(QWidget *dialog)
{
    // The step is already Login while the agreement may still be the active dialog. Returning
    // without moving on lets the next tick try again.
    if (qobject_cast<LicenseAgreementDlg *>(dialog))
        return; // still closing
    QVERIFY2(qobject_cast<Login *>(dialog), dialog->metaObject()->className());
    m_dialogsSeen << QStringLiteral("login");
    auto *server = dialog->findChild<QComboBox *>(QStringLiteral("comboBox_Redis_Server"));
    auto *port = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_Redis_Port"));
    auto *db = dialog->findChild<QSpinBox *>(QStringLiteral("spinBox_Redis_DB"));
    auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("lineEdit_Redis_Password"));
    auto *connectButton = dialog->findChild<QPushButton *>(QStringLiteral("pushButton_Connect"));
    // All five are checked before any is used, so a renamed widget fails the test instead of
    // crashing it.
    QVERIFY(server && port && db && password && connectButton);
    if (m_typeLogin) {
        server->setEditText(m_server.host());
        port->setText(QString::number(m_server.port()));
        db->setValue(0);
        password->clear();
    } else {
        // The remembered profile fills the form; the user only presses Connect.
        QCOMPARE(server->currentText(), m_server.host());
        QCOMPARE(port->text(), QString::number(m_server.port()));
        QCOMPARE(db->value(), 0);
        QVERIFY(password->text().isEmpty());
    }
    m_step = Step::MainWindow;
    connectButton->click();
}

void TestEndToEnd::mainWindow()
{
    // Set first for two reasons: a tick during the walk does not start it again, and a check that
    // fails below leaves a step other than Done, on which the timer ends the program.
    m_step = Step::Closing;
    OrvaneWidget *window = m_window.data();
    // Both demo hosts are listed; the retired one without a Cti-Domain is not.
    auto *hosts = window->findChild<QComboBox *>(QStringLiteral("comboBox_Host"));
    QVERIFY(hosts);
    // The title names the selected host and the server the login connected to
    // (in Chinese: this start-up runs with --language zh_CN).
    const QString title = QStringLiteral("%1 @ %2:%3 - Orvane - TavrelCTI接口客户端 1.0.14");
    QCOMPARE(window->windowTitle(),
        title.arg(hosts->currentData().toStringList().value(0), m_server.host()).arg(m_server.port()));
    QStringList texts;
    for (int i = 0; i < hosts->count(); ++i)
        texts << hosts->itemText(i);
    // Sorted so that the comparison does not depend on the order in which the hosts are listed.
    texts.sort();
    QCOMPARE(texts,
        (QStringList { QStringLiteral("branch.demo.example-fs-branch<branch.demo.example>"),
            QStringLiteral("main.demo.example-fs-main<cc.demo.example>") }));
    QCOMPARE(hosts->currentIndex(), 0);

    // Switching host changes both identifiers; fs-main has a Cti-Version.
    OrvaneApplication *app = OrvaneApplication::instance();
    // Runs backwards because index 0 is already selected: with two hosts the selection goes to 1
    // and then to 0, a real change each time, and ends where it began.
    for (int i = hosts->count() - 1; i >= 0; --i) {
        hosts->setCurrentIndex(i);
        const QString name = hosts->itemData(i).toStringList().value(0);
        QCOMPARE(window->windowTitle(), title.arg(name, m_server.host()).arg(m_server.port()));
        if (name == QLatin1String("fs-main")) {
            QCOMPARE(app->ctiDomain(), QStringLiteral("cc.demo.example"));
            QCOMPARE(app->hostKey(), QStringLiteral("fs-main"));
        } else {
            // For this host the host key is the CTI domain, while fs-main is keyed by its own
            // name.
            QCOMPARE(name, QStringLiteral("fs-branch"));
            QCOMPARE(app->ctiDomain(), QStringLiteral("branch.demo.example"));
            QCOMPARE(app->hostKey(), QStringLiteral("branch.demo.example"));
        }
    }

    // Every navigation item shows its page; group headers keep the page.
    const QHash<int, int> pages { { 0, 1 }, { 1, 5 }, { 2, 14 }, { 3, 4 }, { 260, 7 }, { 516, 8 }, { 772, 0 },
        { 1028, 3 }, { 1284, 6 }, { 261, 10 }, { 517, 11 }, { 773, 9 }, { 1029, 12 }, { 1285, 12 }, { 1541, 12 },
        { 1797, 13 }, { 262, 17 }, { 518, 18 }, { 263, 2 }, { 519, 2 }, { 775, 2 }, { 1031, 2 }, { 1287, 2 },
        { 1543, 2 }, { 1799, 2 }, { 2055, 2 }, { 2311, 2 }, { 2567, 2 }, { 8, 15 }, { 9, 16 } };
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("treeWidget_Navigation"));
    auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("stackedWidget_Admin"));
    // A disabled widget would ignore the clicks below.
    QVERIFY(tree && stack && tree->isEnabled() && stack->isEnabled());
    int visited = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        QTreeWidgetItem *item = *it;
        const int before = stack->currentIndex();
        // Also expands collapsed parents, so the rectangle used for the click lies inside the
        // viewport.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(item).center());
        // Proves that the click hit this item before its page is judged.
        QCOMPARE(tree->currentItem(), item);
        const int code = OrvaneWidget::navigationCode(item);
        // A code missing from the table falls back to the page shown before the click, which is
        // how group headers are checked.
        QCOMPARE(stack->currentIndex(), pages.value(code, before));
        ++visited;
    }
    // Guards against items added or lost unnoticed. The table has 30 codes, so with one item for
    // each, four items are headers.
    QCOMPARE(visited, 34);

    window->close();
    // Reached only when every check above has passed, since a failing one returns early; the test
    // function asserts this step.
    m_step = Step::Done;
}

void TestEndToEnd::agreementLoginAndMainWindow_data()
{
    QTest::addColumn<bool>("typeLogin");
    QTest::newRow("first run, server typed") << true;
    QTest::newRow("profile remembered as scripts/run.sh writes it") << false;
}

void TestEndToEnd::agreementLoginAndMainWindow()
{
    QFETCH(bool, typeLogin);
    const QString ini = m_home.filePath(QStringLiteral(".config/vemq/Orvane.ini"));
    // Both rows share the private home, so the settings saved by an earlier run must go, or the
    // first-run row would find a remembered server.
    QFile::remove(ini);
    if (!typeLogin) {
        QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[login]\n"
                                  "last=127.0.0.1\n"
                                  "127.0.0.1\\redis.server=127.0.0.1\n"
                                  "127.0.0.1\\redis.port=%1\n"
                                  "127.0.0.1\\redis.db=0\n"
                                  "127.0.0.1\\enable.remember_password=false\n"
                                  "127.0.0.1\\enabe_ssh_tunnel=false\n")
                       .arg(m_server.port())
                       .toUtf8());
    }
    m_typeLogin = typeLogin;
    m_step = Step::Agreement;
    m_dialogsSeen.clear();
    // Added once: the routine runs in every application object's constructor.
    static bool routineAdded = false;
    if (!routineAdded)
        qAddPreRoutine(&TestEndToEnd::startDriver);
    routineAdded = true;
    // Must be set before runOrvane(), as startDriver() reads it while the application object is
    // being constructed.
    s_current = this;
    // The user's texts in Chinese, whatever the locale of the test run.
    char name[] = "orvane";
    char languageOption[] = "--language";
    char language[] = "zh_CN";
    char *argv[] = { name, languageOption, language, nullptr };
    // The program receives the window as a plain pointer; the test keeps only the guarded one and
    // does not delete it.
    const int exitCode = runOrvane(3, argv, [this] {
        auto *window = new OrvaneWidget;
        m_window = window;
        return window;
    });
    // Cleared, and the driver deleted, before the early return below, so that a failed row leaves
    // nothing for the next one.
    s_current = nullptr;
    delete m_driver;
    m_driver = nullptr;
    if (QTest::currentTestFailed())
        return;

    // Each dialog came up exactly once and in this order, also with a remembered profile.
    QCOMPARE(m_dialogsSeen, (QStringList { QStringLiteral("agreement"), QStringLiteral("login") }));
    QCOMPARE(int(m_step), int(Step::Done));
    QCOMPARE(exitCode, 0);
    QVERIFY(m_window.isNull());

    // The login remembered the server in the private settings.
    QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("login/last")).toString(), m_server.host());
    QCOMPARE(settings.value(QStringLiteral("login/127.0.0.1/redis.port")).toInt(), int(m_server.port()));
}

// No application object is made here: the program creates its own, and Qt allows only one at a
// time.
QTEST_APPLESS_MAIN(TestEndToEnd)
#include "tst_EndToEnd.moc"
