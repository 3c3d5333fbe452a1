// What a desktop user expects of the main window: on a full-HD screen (the
// test runs on its own X server) it opens showing the whole navigation,
// comes back with the size, place and splitters it was left with (in the
// settings directory the program was given), quits on Ctrl+Q, names the
// server and the host in its title, and shows long host names whole in
// the tool tip and elided in the middle in the box.
#include "CommandLine.h"
#include "HostComboBox.h"
#include "MessageBox.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "OtherClient.h"
#include "RedisServer.h"
#include "Startup.h"

#include "qz_redis.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

// Drives the real main window against a Redis server that is started once for the whole run.
// Before each test, init() empties that server, stores hosts A and B, replaces the default
// connection and points the settings at a new temporary directory, so no test sees window state
// left by an earlier one. A test then builds its window through open() and reaches its widgets by
// object name through child(). The restore test closes, destroys and reopens the window within one
// settings directory, and finally changes the directory to see the state vanish.
class TestMainWindowState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void freshSettingsShowWholeNavigation();
    void stateComesBack();
    void ctrlQQuits();
    void titleNamesServerAndHost();
    void longHostName_data();
    void longHostName();

private:
    // Returns null when the window is not exposed in time, so callers wrap it in QVERIFY. The new
    // window is built before the assignment destroys an old one; a test that needs the old one
    // gone first must reset m_window itself, as stateComesBack() does.
    OrvaneWidget *open();
    // Needs an open window. A missing widget ends the whole run through qFatal, which is why
    // callers use the pointer without a null check.
    template<typename T>
    T *child(const char *name) const
    {
        T *widget = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }

    // Members are destroyed in reverse order, so the window and the second client go before the
    // server object.
    RedisServer m_redis;
    std::unique_ptr<OtherClient> m_other;
    std::unique_ptr<QTemporaryDir> m_settings;
    std::unique_ptr<OrvaneWidget> m_window;
};

void TestMainWindowState::initTestCase()
{
    setOrvaneIdentity();
    REDIS_START(m_redis);
    m_other = std::make_unique<OtherClient>(m_redis.host(), m_redis.port());
}

void TestMainWindowState::init()
{
    m_other->call({"FLUSHALL"});
    m_other->call({"HSET", "cti_host", "A", R"({"Cti-Domain":"dom-a","Domain":"a.example"})"});
    m_other->call({"HSET", "cti_host", "B", R"({"Cti-Domain":"dom-b","Domain":"b.example"})"});
    // Set before any window exists, because the window reads the host list through the default
    // connection as it is built.
    qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    m_settings = std::make_unique<QTemporaryDir>();
    QVERIFY(m_settings->isValid());
    useSettingsDir(m_settings->path());
    MessageBox::reset();
}

void TestMainWindowState::cleanup()
{
    // The window goes first, so it never lives on without a default connection.
    m_window.reset();
    qz_redis_set_default(nullptr);
}

OrvaneWidget *TestMainWindowState::open()
{
    m_window = std::make_unique<OrvaneWidget>();
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    return m_window.get();
}

void TestMainWindowState::freshSettingsShowWholeNavigation()
{
    QVERIFY(open());
    const QRect screen = m_window->screen()->availableGeometry();
    // A full-HD screen has 1080 rows; the limit of 1000 leaves room for a panel. On a smaller
    // screen the checks below would say nothing about the layout.
    QVERIFY2(screen.height() >= 1000, "the test needs a screen of full-HD height (run it through ctest)");
    QVERIFY(m_window->frameGeometry().height() <= screen.height());
    QVERIFY(m_window->width() <= screen.width());

    auto *tree = child<QTreeWidget>("treeWidget_Navigation");
    // The viewport has no useful height until the layout has run, so wait for it before measuring
    // rows.
    QTRY_VERIFY(tree->viewport()->height() > 0);
    QVERIFY(!tree->verticalScrollBar()->isVisible());
    // The last row lies wholly inside the view.
    QTreeWidgetItem *last = tree->topLevelItem(tree->topLevelItemCount() - 1);
    const QRect rect = tree->visualItemRect(last);
    QVERIFY(rect.isValid());
    // QRect::bottom() is the last row of pixels inside the rectangle: in a viewport 500 high, 499
    // still fits and 500 is cut off.
    QVERIFY2(rect.bottom() < tree->viewport()->height(),
             qPrintable(QStringLiteral("last row ends at %1 of %2").arg(rect.bottom()).arg(tree->viewport()->height())));
}

void TestMainWindowState::stateComesBack()
{
    QVERIFY(open());
    m_window->setGeometry(QRect(40, 50, 900, 950));
    // The window system may apply the new size later, so poll instead of comparing at once.
    QTRY_COMPARE(m_window->geometry().size(), QSize(900, 950));
    auto *main = child<QSplitter>("splitter_main");
    auto *panel = child<QSplitter>("splitter_panal");
    // The second size is what remains of the current total, so the splitter has nothing to
    // rescale: with 250 and 640 the total is 890, giving 600 and 290.
    main->setSizes({600, main->sizes().value(0) + main->sizes().value(1) - 600});
    panel->setSizes({300, panel->sizes().value(0) + panel->sizes().value(1) - 300});
    // Read back what the splitter made of the request, since minimum widths may have changed it;
    // these are the values that must return.
    const QList<int> mainSizes = main->sizes();
    const QList<int> panelSizes = panel->sizes();
    const QRect geometry = m_window->geometry();
    QVERIFY(m_window->close());
    // Checked while the window object still exists: closing alone must write the file, not the
    // destructor.
    QVERIFY(QFile::exists(m_settings->filePath(QStringLiteral("vemq/Orvane.ini"))));
    m_window.reset();

    QVERIFY(open());
    QCOMPARE(m_window->geometry().size(), geometry.size());
    // The window manager may place the window after it is exposed, so the position is polled.
    QTRY_COMPARE(m_window->geometry().topLeft(), geometry.topLeft());
    QCOMPARE(child<QSplitter>("splitter_main")->sizes(), mainSizes);
    QCOMPARE(child<QSplitter>("splitter_panal")->sizes(), panelSizes);

    // Another settings directory knows nothing of it.
    m_window.reset();
    QTemporaryDir other;
    useSettingsDir(other.path());
    QVERIFY(open());
    QVERIFY(m_window->geometry().size() != geometry.size());
}

void TestMainWindowState::ctrlQQuits()
{
    QVERIFY(open());
    m_window->activateWindow();
    // Qt matches shortcuts against the active window, so the key press would be lost without this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(!m_window->isVisible());
    // Left like any closed window: its state is kept.
    QSettings settings;
    QVERIFY(settings.contains(OrvaneWidget::windowStateGroup() + QStringLiteral("/geometry")));
}

void TestMainWindowState::titleNamesServerAndHost()
{
    QVERIFY(open());
    auto *hosts = child<QComboBox>("comboBox_Host");
    const QString server = QStringLiteral("%1:%2").arg(m_redis.host()).arg(m_redis.port());
    // A new window starts on row 0, so counting down makes each step a real change of host that
    // has to renew the title.
    for (int i = hosts->count() - 1; i >= 0; --i) {
        hosts->setCurrentIndex(i);
        // The item data holds the field name in cti_host first and the CTI domain second.
        const QString name = hosts->itemData(i).toStringList().value(0);
        QCOMPARE(m_window->windowTitle(),
                 QStringLiteral("%1 on %2 - Orvane - TavrelCTI接口客户端 %3").arg(name, server, QStringLiteral(ORVANE_VERSION)));
    }
    // A host that cannot be read leaves no host in the title.
    m_other->call({"HSET", "cti_host", "A", "not json"});
    // Move to B first: the loop above ended on row 0, and choosing a row that is already current
    // would not read the record again.
    for (int i = 0; i < hosts->count(); ++i)
        if (hosts->itemData(i).toStringList().value(0) == QLatin1String("B"))
            hosts->setCurrentIndex(i);
    for (int i = 0; i < hosts->count(); ++i)
        if (hosts->itemData(i).toStringList().value(0) == QLatin1String("A"))
            hosts->setCurrentIndex(i);
    // The unreadable record must clear the selection, not leave A chosen with old data.
    QCOMPARE(hosts->currentIndex(), -1);
    QCOMPARE(m_window->windowTitle(),
             QStringLiteral("%1 - Orvane - TavrelCTI接口客户端 %2").arg(server, QStringLiteral(ORVANE_VERSION)));
}

void TestMainWindowState::longHostName_data()
{
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<bool>("elided");
    QTest::newRow("short") << QByteArray("a.example") << false;
    QTest::newRow("typical") << QByteArray("branch.office.demo.example") << false;
    QTest::newRow("long") << QByteArray("telephony-cluster-north.region-seven.very-long-provider-name.example") << true;
}

void TestMainWindowState::longHostName()
{
    QFETCH(QByteArray, domain);
    QFETCH(bool, elided);
    // The domain is spliced between two raw strings; "a.example" gives
    // {"Cti-Domain":"dom-z","Domain":"a.example"}.
    m_other->call({"HSET", "cti_host", "Z", R"({"Cti-Domain":"dom-z","Domain":")" + domain + R"("})"});
    QVERIFY(open());
    // The lookup by base class succeeds for a plain QComboBox too; the cast proves that the window
    // really uses the eliding box.
    auto *hosts = qobject_cast<HostComboBox *>(child<QComboBox>("comboBox_Host"));
    QVERIFY(hosts);
    // Rows read Domain-field<Cti-Domain>, for example a.example-Z<dom-z>.
    const int row = hosts->findText(QString::fromLatin1(domain) + QStringLiteral("-Z<dom-z>"));
    QVERIFY(row >= 0);
    hosts->setCurrentIndex(row);
    const QString full = hosts->currentText();

    QCOMPARE(hosts->toolTip(), full);
    QCOMPARE(hosts->itemData(row, Qt::ToolTipRole).toString(), full);
    const QString shown = hosts->shownText();
    if (elided) {
        QVERIFY2(shown.contains(QChar(0x2026)) && shown.size() < full.size(), qPrintable(shown));
        const int cut = shown.indexOf(QChar(0x2026));
        // The ellipsis may be neither the first nor the last character, so both ends of the name
        // stay readable.
        QVERIFY(cut > 0 && cut < shown.size() - 1);
        // What stands before and after the ellipsis must be an unchanged start and end of the full
        // name.
        QVERIFY(full.startsWith(shown.left(cut)));
        QVERIFY(full.endsWith(shown.mid(cut + 1)));
        // The navigation does not grow with the name.
        QVERIFY(hosts->width() < hosts->fontMetrics().horizontalAdvance(full));
    } else {
        QCOMPARE(shown, full);
    }

    // The popup shows the whole name.
    hosts->showPopup();
    QTRY_VERIFY(hosts->view()->isVisible());
    QVERIFY(hosts->view()->width() >= hosts->fontMetrics().horizontalAdvance(full));
    hosts->hidePopup();

    // A refresh selects the host by its real name again.
    m_window->refreshFS();
    QCOMPARE(hosts->currentText(), full);
    QCOMPARE(hosts->currentData().toStringList().value(0), QStringLiteral("Z"));
}

ORVANE_TEST_MAIN(TestMainWindowState)
#include "tst_MainWindowState.moc"
