// The key list model against a real redis-server (order, reload suffixes,
// adding with HSETNX, removing, messages) and the tree view that clears its
// current entry on a press into empty space.
#include "KeyModel.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "RedisCall.h"
#include "RedisServer.h"
#include "UnSelectTreeView.h"

#include "qz_redis.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QRegularExpression>
#include <QStandardItemModel>

namespace {
const QString kDomain = QStringLiteral("keys.example");
// Only reloadSuffixes switches to this domain, to tell a key worked out again by reload() from one
// kept since construction.
const QString kOtherDomain = QStringLiteral("other.example");
}  // namespace

// Each test seeds hashes with redisCall, builds a KeyModel, which reads the field names while it
// is constructed, and then compares the rows, the server's content and the recorded messages. The
// domain, the default connection and the message record are shared by the whole process, so init()
// sets them up afresh and a model must be built after its data is stored.
class TestKeyModel : public QObject
{
    Q_OBJECT

private:
    RedisServer m_redis;

    // The server must be running, since its host and port are read here. Called again after a
    // restart, because the default connection was made to the server that was stopped.
    void connectDefault()
    {
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    }
    // Takes the count from a line such as "cmdstat_hdel:calls=3,usec=...", which gives 3. A
    // command that has not run since the last CONFIG RESETSTAT has no line, hence 0. The name must
    // be lower case, as Redis reports it and the pattern is case-sensitive.
    int calls(const QString &command) const
    {
        const QString info = redisCall({"INFO", "commandstats"});
        const QRegularExpression pattern(QStringLiteral("cmdstat_%1:calls=(\\d+)").arg(command));
        const QRegularExpressionMatch match = pattern.match(info);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    // Display texts of the top-level rows in row order, so that a comparison also checks the
    // order.
    static QStringList shown(const QAbstractItemModel &model)
    {
        QStringList names;
        for (int row = 0; row < model.rowCount(); ++row)
            names << model.index(row, 0).data().toString();
        return names;
    }

private slots:
    void initTestCase()
    {
        REDIS_START(m_redis);
        connectDefault();
    }

    // Tests that stop the server leave it down for the next one. The restart therefore comes
    // first: the commands below need a running server and the models a fresh connection.
    void init()
    {
        if (!m_redis.isRunning()) {
            QVERIFY(m_redis.restart());
            connectDefault();
        }
        redisCall({"FLUSHALL"});
        redisCall({"CONFIG", "RESETSTAT"});
        // The message record outlives a test. Without the reset, checks such as shownCount() being
        // 0 would count messages of earlier tests.
        MessageBox::reset();
        // Puts back the domain after reloadSuffixes, which leaves the other one set.
        OrvaneApplication::instance()->setCtiDomain(kDomain);
    }

    void cleanupTestCase() { qz_redis_set_default(nullptr); }

    void listsFieldsInRedisOrder()
    {
        // Deliberately not in alphabetical order: a small hash returns its fields in the order of
        // insertion, so a model that sorted them would fail the comparison with the literal list.
        for (const char *name : {"beta", "alpha", "gamma"})
            redisCall({"hset", "cti_exten@" + kDomain, name, "{}"});
        KeyModel model(QStringLiteral("cti_exten"));
        // Checks the model's structure on every change it signals and turns a violation, such as
        // rows inserted without proper notice, into a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.tableKey(), QStringLiteral("cti_exten@keys.example"));
        QCOMPARE(shown(model), redisCall({"HKEYS", "cti_exten@" + kDomain}).split('\n'));
        QCOMPARE(shown(model), (QStringList{"beta", "alpha", "gamma"}));
        // The list is flat: a row has no child rows.
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    }

    // An empty or null suffix means the domain current at the time of the reload; any other text
    // is put after the @ as it stands.
    void reloadSuffixes_data()
    {
        QTest::addColumn<QString>("constructed");  // suffix given to the constructor
        QTest::addColumn<QString>("reloaded");     // suffix given to reload
        QTest::addColumn<QString>("key");          // table key afterwards
        QTest::addColumn<QStringList>("names");

        QTest::newRow("none follows the domain") << QString() << QString() << "cti_queue_dialer_task@other.example"
                                                 << QStringList{"o1"};
        // The constructor's suffix is not remembered: reloading with an empty one moves the model
        // from @template to @other.example.
        QTest::newRow("empty follows the domain") << "template" << "" << "cti_queue_dialer_task@other.example"
                                                  << QStringList{"o1"};
        QTest::newRow("fixed suffix kept when given again") << "template" << "template"
                                                            << "cti_queue_dialer_task@template" << QStringList{"t1"};
        QTest::newRow("host key") << QString() << "host-7" << "cti_queue_dialer_task@host-7" << QStringList{"h1", "h2"};
    }

    void reloadSuffixes()
    {
        QFETCH(QString, constructed);
        QFETCH(QString, reloaded);
        QFETCH(QString, key);
        QFETCH(QStringList, names);
        redisCall({"hset", "cti_queue_dialer_task@" + kDomain, "d1", "{}"});
        redisCall({"hset", "cti_queue_dialer_task@" + kOtherDomain, "o1", "{}"});
        redisCall({"hset", "cti_queue_dialer_task@template", "t1", "{}"});
        redisCall({"hset", "cti_queue_dialer_task@host-7", "h1", "{}"});
        redisCall({"hset", "cti_queue_dialer_task@host-7", "h2", "{}"});

        KeyModel model(QStringLiteral("cti_queue_dialer_task"), constructed);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Created after the model, so the load done by the constructor is not counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Changed between construction and reload. A reload that kept the key built earlier would
        // show d1, which no row of the data expects.
        OrvaneApplication::instance()->setCtiDomain(kOtherDomain);
        model.reload(reloaded);
        QCOMPARE(model.tableKey(), key);
        QCOMPARE(shown(model), names);
        // One reset per reload, also when the new key holds several fields, as with h1 and h2.
        QCOMPARE(resets.count(), 1);
    }

    // A reload that cannot reach the server drops the old rows instead of keeping stale ones, and
    // it does so without a message, unlike a failed addKey or removeKey.
    void connectionDownGivesAnEmptyList()
    {
        redisCall({"hset", "cti_acd@" + kDomain, "q1", "{}"});
        KeyModel model(QStringLiteral("cti_acd"));
        QCOMPARE(model.rowCount(), 1);
        m_redis.stop();
        model.reload();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void addKey_data()
    {
        QTest::addColumn<QString>("value");   // null: default
        QTest::addColumn<QString>("stored");

        QTest::newRow("default empty object") << QString() << "{}";
        QTest::newRow("given text") << R"({"flow":{"start":1}})" << R"({"flow":{"start":1}})";
        // Spaces and quotes must arrive unchanged: a value split or unquoted on its way into the
        // command would come back different from HGET.
        QTest::newRow("text with spaces and quotes") << "{\"a\":\"x y \\\"z\\\"\"}"
                                                     << "{\"a\":\"x y \\\"z\\\"\"}";
    }

    void addKey()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        redisCall({"hset", "cti_exten@" + kDomain, "8001", "{}"});
        KeyModel model(QStringLiteral("cti_exten"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

        // The name is non-ASCII and holds a space, so it has to survive the same way as the value.
        QVERIFY(model.addKey(QStringLiteral("分机 8002"), value));
        QCOMPARE(shown(model), (QStringList{"8001", "分机 8002"}));
        QCOMPARE(inserted.count(), 1);
        // The arguments of rowsInserted are parent, first and last. First is 1 because the new row
        // is appended after 8001 at row 0.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(redisCall({"hget", "cti_exten@" + kDomain, "分机 8002"}), stored);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // HSETNX leaves an existing field alone, so the default {} does not replace the stored
    // password. The refusal is told by a warning without a title, and no second row appears.
    void addExistingKeyKeepsTheStoredValue()
    {
        redisCall({"hset", "cti_exten@" + kDomain, "8001", R"({"password":"kept"})"});
        KeyModel model(QStringLiteral("cti_exten"));
        QVERIFY(!model.addKey(QStringLiteral("8001")));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("8001 already existed"));
        QCOMPARE(MessageBox::lastTitle(), QString());
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        QCOMPARE(shown(model), QStringList{"8001"});
        QCOMPARE(redisCall({"hget", "cti_exten@" + kDomain, "8001"}), QStringLiteral(R"({"password":"kept"})"));
    }

    // An error reply has its text appended after "cause:". With the server down there is no reply
    // to quote, so the message ends before that.
    void commandFailures_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong key type")
            << false
            << "exec redis command failed cause:WRONGTYPE Operation against a key holding the wrong kind of value";
        QTest::newRow("server down") << true << "exec redis command failed";
    }

    void commandFailures()
    {
        QFETCH(bool, serverDown);
        QFETCH(QString, message);
        redisCall({"hset", "cti_line@" + kDomain, "l1", "{}"});
        // Built while the key is still a healthy hash, so the list holds l1 before the commands
        // start to fail.
        KeyModel model(QStringLiteral("cti_line"));
        if (serverDown) {
            m_redis.stop();
        } else {
            redisCall({"DEL", "cti_line@" + kDomain});
            redisCall({"SET", "cti_line@" + kDomain, "plain"});
        }
        QVERIFY(!model.addKey(QStringLiteral("l2")));
        QCOMPARE(MessageBox::lastText(), message);
        // l1 is in the list, so this gets past the check for unknown names and really fails at the
        // server.
        QVERIFY(!model.removeKey(QStringLiteral("l1")));
        QCOMPARE(MessageBox::lastText(), message);
        QCOMPARE(MessageBox::shownCount(), 2);
        // Rows change only after the server has accepted the command: l2 was not added and l1 was
        // not taken out.
        QCOMPARE(shown(model), QStringList{"l1"});
    }

    void removeKey()
    {
        redisCall({"hset", "cti_gateway@" + kDomain, "g1", "{}"});
        redisCall({"hset", "cti_gateway@" + kDomain, "g2", "{}"});
        redisCall({"hset", "cti_gateway@" + kDomain, "g3", "{}"});
        KeyModel model(QStringLiteral("cti_gateway"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        QVERIFY(model.removeKey(QStringLiteral("g2")));
        QCOMPARE(shown(model), (QStringList{"g1", "g3"}));
        QCOMPARE(removed.count(), 1);
        // The middle of three rows is removed, so a wrong row number would show: g2 is row 1.
        QCOMPARE(removed.first().at(1).toInt(), 1);
        QCOMPARE(redisCall({"HKEYS", "cti_gateway@" + kDomain}), QStringLiteral("g1\ng3"));

        // Deleted by another client meanwhile: still removed from the list.
        redisCall({"hdel", "cti_gateway@" + kDomain, "g3"});
        // HDEL answers 0 here, which is not an error, so the call succeeds without a message.
        QVERIFY(model.removeKey(QStringLiteral("g3")));
        QCOMPARE(shown(model), QStringList{"g1"});
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void removeUnknownKeySendsNothing()
    {
        redisCall({"hset", "cti_gateway@" + kDomain, "g1", "{}"});
        KeyModel model(QStringLiteral("cti_gateway"));
        // Clears the counters after seeding, so that calls("hdel") covers removeKey alone.
        redisCall({"CONFIG", "RESETSTAT"});
        // The name is looked up in the model's own rows; an unknown one is refused with a warning
        // before any HDEL is sent.
        QVERIFY(!model.removeKey(QStringLiteral("g9")));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("g9 does not exist"));
        QCOMPARE(MessageBox::lastTitle(), QString());
        QCOMPARE(calls("hdel"), 0);
        QCOMPARE(shown(model), QStringList{"g1"});
    }

    void dataRoles()
    {
        redisCall({"hset", "cti_acd@" + kDomain, "sales", "{}"});
        KeyModel model(QStringLiteral("cti_acd"));
        const QModelIndex index = model.index(0, 0);
        QCOMPARE(index.data(Qt::DisplayRole).toString(), QStringLiteral("sales"));
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        QCOMPARE(font.pointSize(), 15);
        QVERIFY(font.bold());
        // Only size and weight are set by the model; the family follows the application font.
        QCOMPARE(font.family(), QApplication::font().family());
        QVERIFY(!index.data(Qt::EditRole).isValid());
        QVERIFY(!index.data(Qt::ToolTipRole).isValid());
        QVERIFY(!model.flags(index).testFlag(Qt::ItemIsEditable));
        // Row 1 is past the end of a one-row list, so index() is invalid and yields no data.
        QVERIFY(!model.index(1, 0).data().isValid());
    }

    void unselectTreeView()
    {
        QStandardItemModel model;
        for (const char *name : {"a", "b", "c"})
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        UnSelectTreeView view;
        view.setModel(&model);
        view.resize(200, 300);
        view.show();
        // The positions of the rows are only reliable once the view has been shown and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QRect second = view.visualRect(model.index(1, 0));
        // Gives the view a current entry first; otherwise the last check would pass without
        // anything being cleared.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
        QCOMPARE(view.currentIndex(), model.index(1, 0));

        const QRect last = view.visualRect(model.index(2, 0));
        const QPoint below(last.center().x(), last.bottom() + 40);
        // Makes sure the point 40 pixels under the last row really is empty space, not a row.
        QVERIFY(!view.indexAt(below).isValid());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QVERIFY(!view.currentIndex().isValid());
    }
};

ORVANE_TEST_MAIN(TestKeyModel)
#include "tst_KeyModel.moc"
