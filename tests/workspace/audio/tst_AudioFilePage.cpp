// The audio page of the main window against a real redis-server and a real
// PulseAudio server with a null sink: the tree built from the info hash,
// folders, upload with conversion, deletion, listening and the change notice.
#include "AudioServer.h"
#include "AudioWav.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "Play.h"
#include "RedisServer.h"
#include "WavFixture.h"

#include "qz_redis.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <hiredis.h>

namespace {

// Both hashes use the path as the field: the info hash holds JSON about a folder or file, the data
// hash the bare samples of a file. dom-a is the domain of host A from init(), which open() checks
// to be the current one.
const QString kInfo = QStringLiteral("cti_audiofile_info@dom-a");
const QString kData = QStringLiteral("cti_audiofile_data@dom-a");
// Checks the shape alone: 2026-01-01 00:00:01 matches, but so would month 99. The anchors refuse
// text before or after the date.
const QRegularExpression kDate(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"));

// The date goes in unchecked, so tests can use short marks such as D1 that are easy to tell apart
// in the tree. The size is written as a JSON string, the form upload() expects from the page.
QByteArray fileInfo(const QString &date, const QString &size)
{
    return QStringLiteral("{\"type\":\"file\",\"filemtime\":\"%1\",\"filesize\":\"%2\"}").arg(date, size).toUtf8();
}

// Without a filesize the third column stays empty, as in the line "a|D4||0".
QByteArray folderInfo(const QString &date)
{
    return QStringLiteral("{\"type\":\"folder\",\"filemtime\":\"%1\"}").arg(date).toUtf8();
}

// The tree as lines "indent name|date|size|kind", depth first.
void dump(const QAbstractItemModel *model, const QModelIndex &parent, int depth, QStringList *out)
{
    // Children hang on the column 0 index of their row, so that index is the parent in the
    // recursion and also carries the kind: 0 for a folder, 1 for a file. A file under two folders
    // is indented by four blanks.
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex name = model->index(r, 0, parent);
        *out << QString(depth * 2, QLatin1Char(' ')) + name.data().toString() + QLatin1Char('|')
                    + model->index(r, 1, parent).data().toString() + QLatin1Char('|')
                    + model->index(r, 2, parent).data().toString() + QLatin1Char('|')
                    + name.data(Qt::UserRole + 1).toString();
        dump(model, name, depth + 1, out);
    }
}

// A 8 kHz mono prompt: silence, a 800-sample tone, silence. The stored
// form is the tone alone.
const QVector<qint16> kTone = square(800, 1000, 10);
// 1600 samples, of which trimming has to leave exactly the middle 800. The tone begins at +1000
// and ends at -1000 (sample 799 lies in half-period 79, an odd one), so both edges are loud and
// the cut is sharp.
QVector<qint16> prompt()
{
    return QVector<qint16>(400, 0) + kTone + QVector<qint16>(400, 0);
}

} // namespace

class TestAudioFilePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void treeFromInfoHash();
    void hostSwitchRereads();
    void addFolder_data();
    void addFolder();
    void upload_data();
    void upload();
    void uploadTooLarge();
    void uploadCancelled();
    void uploadWriteErrors_data();
    void uploadWriteErrors();
    void remove_data();
    void remove();
    void update_data();
    void update();
    void listen();
    void listenFailures();
    void listenStateAndStop();
    void listenEmptyPrompt();

private:
    void open();
    QStringList tree();
    void select(const QString &path);
    QString hget(const QString &key, const QString &field);
    QStringList hkeys(const QString &key);
    void hset(const QString &key, const QString &field, const QByteArray &value);
    void seedLibrary();
    QString writeWav(const QByteArray &bytes);
    QByteArray storedForm(const QByteArray &wav);

    RedisServer m_server;
    AudioServer m_audio;
    // A plain hiredis connection, so the checks see what the server really holds and not what the
    // page's client believes.
    redisContext *m_raw = nullptr;
    QScopedPointer<OrvaneWidget> m_window;
    // Belongs to m_window and is valid only while that window lives.
    QTreeView *m_view = nullptr;
    QTemporaryDir m_dir;
    // Numbers the files of writeWav(), so no upload overwrites an earlier one in the shared
    // directory.
    int m_files = 0;
};

void TestAudioFilePage::initTestCase()
{
    REDIS_START(m_server);
    AUDIO_START(m_audio);
    m_audio.useInThisProcess();
    QVERIFY(m_dir.isValid());
}

void TestAudioFilePage::init()
{
    // listenFailures() stops the server, so the test after it needs a new start here.
    if (!m_server.isRunning())
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // FLUSHALL empties the data but leaves CONFIG and ACL settings alone; uploadTooLarge() has to
    // restore those itself.
    m_server.cli({QStringLiteral("FLUSHALL")});
    // The default connection is made anew for each test, because the last one may have lost its
    // server. It has to be in place before open() builds the window.
    qz_redis_set_default(qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    m_raw = redisConnect("127.0.0.1", m_server.port());
    QVERIFY(m_raw && !m_raw->err);
    // Counts, texts and prepared answers would otherwise carry over, and checks such as
    // shownCount() being 0 would see the test before.
    MessageBox::reset();
    FileDialog::reset();
    InputDialog::reset();
    // Two hosts with different domains: A is expected to be current at the start, B is the one
    // hostSwitchRereads() changes to.
    hset(QStringLiteral("cti_host"), QStringLiteral("A"), R"({"Cti-Domain":"dom-a","Domain":"a.example"})");
    hset(QStringLiteral("cti_host"), QStringLiteral("B"), R"({"Cti-Domain":"dom-b","Domain":"b.example"})");
}

void TestAudioFilePage::cleanup()
{
    // Also runs after a failed test, so the window may still be open here. It goes before the
    // pointer into it is cleared.
    m_window.reset();
    m_view = nullptr;
    // A context whose connection failed is not null and has to be freed as well.
    if (m_raw)
        redisFree(m_raw);
    m_raw = nullptr;
}

// Call this after seeding, as the tests expect the tree to be filled once the window exists. A
// failed check leaves only this helper: the test is marked as failed but its own code goes on.
void TestAudioFilePage::open()
{
    m_window.reset(new OrvaneWidget);
    m_view = m_window->findChild<QTreeView *>(QStringLiteral("treeView_audiofile"));
    QVERIFY(m_view);
    // kInfo and kData have this domain in their names; with another one current the page would
    // work on different hashes.
    QCOMPARE(OrvaneApplication::instance()->ctiDomain(), QStringLiteral("dom-a"));
}

QStringList TestAudioFilePage::tree()
{
    QStringList lines;
    dump(m_view->model(), QModelIndex(), 0, &lines);
    return lines;
}

void TestAudioFilePage::select(const QString &path)
{
    // An empty path means that no row is current, which the data tables use for "top level" or
    // "nothing".
    if (path.isEmpty()) {
        m_view->setCurrentIndex(QModelIndex());
        return;
    }
    const QAbstractItemModel *model = m_view->model();
    QModelIndex index;
    // Goes down one level for each part of the path: "a/b/c.wav" takes three look-ups, each among
    // the children of the row found before.
    for (const QString &name : path.split(QLatin1Char('/'))) {
        // The search is not recursive and heeds case, so a/x.wav is not mistaken for ab/x.wav, nor
        // q for Q. One hit is enough.
        const QModelIndexList found =
            model->match(model->index(0, 0, index), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY2(!found.isEmpty(), qPrintable(path));
        index = found.first();
    }
    m_view->setCurrentIndex(index);
}

// Gives "<nil>" for a missing field, but for an error reply or a lost connection too, so "<nil>"
// proves absence only while the key is a hash. Bytes are decoded as Latin-1, which suits the ASCII
// JSON of the info hash; samples are compared as bytes in upload().
QString TestAudioFilePage::hget(const QString &key, const QString &field)
{
    const QByteArray k = key.toUtf8();
    const QByteArray f = field.toUtf8();
    // %b takes a pointer and a length, so blanks or NUL bytes in a name stay within one argument.
    // The length must be a size_t, because hiredis reads it from a variable argument list.
    auto *reply = static_cast<redisReply *>(
        redisCommand(m_raw, "HGET %b %b", k.constData(), size_t(k.size()), f.constData(), size_t(f.size())));
    QString text = QStringLiteral("<nil>");
    if (reply && reply->type == REDIS_REPLY_STRING)
        text = QString::fromLatin1(reply->str, int(reply->len));
    if (reply)
        freeReplyObject(reply);
    return text;
}

// Sorted, because HKEYS promises no order; expected lists must be sorted the same way, with "a/b"
// before "ab" since the slash precedes the letters. A missing key gives an empty list, and so does
// an error reply.
QStringList TestAudioFilePage::hkeys(const QString &key)
{
    const QByteArray k = key.toUtf8();
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "HKEYS %b", k.constData(), size_t(k.size())));
    QStringList keys;
    if (reply && reply->type == REDIS_REPLY_ARRAY)
        for (size_t i = 0; i < reply->elements; ++i)
            keys << QString::fromUtf8(reply->element[i]->str, int(reply->element[i]->len));
    if (reply)
        freeReplyObject(reply);
    keys.sort();
    return keys;
}

// The value is passed with its length, so samples with zero bytes arrive whole and an empty value
// is stored as an empty string.
void TestAudioFilePage::hset(const QString &key, const QString &field, const QByteArray &value)
{
    const QByteArray k = key.toUtf8();
    const QByteArray f = field.toUtf8();
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "HSET %b %b %b", k.constData(), size_t(k.size()),
                                                         f.constData(), size_t(f.size()), value.constData(),
                                                         size_t(value.size())));
    // HSET answers 1 for a new field and 0 for an overwritten one, so only the reply type is
    // checked. A null reply means that the connection failed.
    QVERIFY(reply && reply->type == REDIS_REPLY_INTEGER);
    freeReplyObject(reply);
}

// Folders a, a/b, ab; files a/x.wav, a/b/c.wav, ab/x.wav with their samples.
void TestAudioFilePage::seedLibrary()
{
    // "ab" starts with the name of its sibling "a" and holds a file called x.wav like it, so code
    // that compares bare prefixes or last names would hit the wrong entries. The sizes fit the
    // samples below: 4 bytes are two samples, 1600 bytes the 800 of kTone.
    hset(kInfo, QStringLiteral("a"), folderInfo(QStringLiteral("2026-01-01 00:00:01")));
    hset(kInfo, QStringLiteral("a/x.wav"), fileInfo(QStringLiteral("2026-01-01 00:00:02"), QStringLiteral("4")));
    hset(kInfo, QStringLiteral("a/b"), folderInfo(QStringLiteral("2026-01-01 00:00:03")));
    hset(kInfo, QStringLiteral("a/b/c.wav"), fileInfo(QStringLiteral("2026-01-01 00:00:04"), QStringLiteral("1600")));
    hset(kInfo, QStringLiteral("ab"), folderInfo(QStringLiteral("2026-01-01 00:00:05")));
    hset(kInfo, QStringLiteral("ab/x.wav"), fileInfo(QStringLiteral("2026-01-01 00:00:06"), QStringLiteral("4")));
    // The explicit length is needed because the literal contains zero bytes, at the first of which
    // a plain conversion would stop. The bytes are the samples 1 and 2.
    hset(kData, QStringLiteral("a/x.wav"), QByteArray("\x01\x00\x02\x00", 4));
    hset(kData, QStringLiteral("a/b/c.wav"), pcm(kTone));
    hset(kData, QStringLiteral("ab/x.wav"), QByteArray("\x03\x00\x04\x00", 4));
}

// The stored form of a WAV file: converted and trimmed as the page does it.
QByteArray TestAudioFilePage::storedForm(const QByteArray &wav)
{
    const QString path = writeWav(wav);
    std::vector<int16_t> samples;
    // An empty result stands for failure here, but a silent file would give one too, so callers
    // have to check the size.
    if (path.isEmpty() || !wavLoadTelephony(QFile::encodeName(path).constData(), &samples))
        return QByteArray();
    size_t count = samples.size();
    // trimSilence() returns where the sound begins and reduces count to what is left, both in
    // samples; the byte size is therefore count * 2. The result is a copy, so the vector may go.
    const size_t offset = trimSilence(samples.data(), &count, 100, 20, kTelephonyRate);
    return QByteArray(reinterpret_cast<const char *>(samples.data() + offset), int(count * 2));
}

// Returns an empty path when the file cannot be opened or is written only in part.
QString TestAudioFilePage::writeWav(const QByteArray &bytes)
{
    const QString path = m_dir.filePath(QStringLiteral("upload%1.wav").arg(m_files++));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Entries in reply order: folders on the way are made first and take the
// date of every later entry that passes through them; other types and
// broken entries add nothing of their own.
void TestAudioFilePage::treeFromInfoHash()
{
    // Redis keeps a small hash with short values in the order of insertion, and the expected rows
    // depend on it. Long values would make it change to a table without that order.
    hset(kInfo, QStringLiteral("a/b/c.wav"), fileInfo(QStringLiteral("D1"), QStringLiteral("10")));
    hset(kInfo, QStringLiteral("a"), folderInfo(QStringLiteral("D2")));
    hset(kInfo, QStringLiteral("z.wav"), fileInfo(QStringLiteral("D3"), QStringLiteral("30")));
    hset(kInfo, QStringLiteral("a/b"), folderInfo(QStringLiteral("D4")));
    hset(kInfo, QStringLiteral("q"), folderInfo(QStringLiteral("D5")));
    // The folder o is made on the way to p but gets no date, and the link itself adds no row.
    hset(kInfo, QStringLiteral("o/p"), R"({"type":"link","filemtime":"D6"})");
    hset(kInfo, QStringLiteral("notype"), R"({"filemtime":"D7"})");
    // A folder entry without a date adds no row, just like one without a type.
    hset(kInfo, QStringLiteral("nodate"), R"({"type":"folder"})");
    hset(kInfo, QStringLiteral("junk"), "not json");
    // Here the size is a JSON number instead of a string; it has to show as 42 all the same.
    hset(kInfo, QStringLiteral("n.wav"), R"({"type":"file","filemtime":"D8","filesize":42})");
    // Differs from q in case only and must become a row of its own.
    hset(kInfo, QStringLiteral("Q"), folderInfo(QStringLiteral("D9")));
    open();

    // Folder a shows D4: its own entry sets D2, then a/b passes through it with D4. Only c.wav
    // keeps D1, as nothing later touches it. From the eleven entries come eight rows, among them
    // o, which has no entry of its own.
    const QStringList expected = {
        QStringLiteral("a|D4||0"),
        QStringLiteral("  b|D4||0"),
        QStringLiteral("    c.wav|D1|10|1"),
        QStringLiteral("z.wav|D3|30|1"),
        QStringLiteral("q|D5||0"),
        QStringLiteral("o|||0"),
        QStringLiteral("n.wav|D8|42|1"),
        QStringLiteral("Q|D9||0"),
    };
    QCOMPARE(tree(), expected);
    QCOMPARE(m_view->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("filename"));
    QCOMPARE(m_view->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("filemtime"));
    QCOMPARE(m_view->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("filesize"));
    QVERIFY(m_view->isExpanded(m_view->model()->index(0, 0)));
    QVERIFY(!(m_view->model()->flags(m_view->model()->index(0, 0)) & Qt::ItemIsEditable));
    // Reading the library writes nothing.
    QCOMPARE(hkeys(kInfo).size(), 11);
    QVERIFY(hkeys(kData).isEmpty());
}

void TestAudioFilePage::hostSwitchRereads()
{
    hset(kInfo, QStringLiteral("a"), folderInfo(QStringLiteral("D1")));
    hset(QStringLiteral("cti_audiofile_info@dom-b"), QStringLiteral("b.wav"),
         fileInfo(QStringLiteral("D2"), QStringLiteral("8")));
    open();
    QCOMPARE(tree(), QStringList{QStringLiteral("a|D1||0")});
    // Index 1 is host B. The change signal is handled within this call, so the tree can be
    // compared right after it, and row a must be gone.
    m_window->findChild<QComboBox *>(QStringLiteral("comboBox_Host"))->setCurrentIndex(1);
    QCOMPARE(tree(), QStringList{QStringLiteral("b.wav|D2|8|1")});
}

void TestAudioFilePage::addFolder_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored");   // field written; empty for none
    QTest::addColumn<QString>("message");  // warning shown; empty for none

    QTest::newRow("top level") << QString() << QStringLiteral("ivr") << true << QStringLiteral("ivr") << QString();
    QTest::newRow("in the current folder")
        << QStringLiteral("a") << QStringLiteral("new") << true << QStringLiteral("a/new") << QString();
    // With a file current the new folder goes into the folder that holds the file, not under the
    // file.
    QTest::newRow("beside the current file")
        << QStringLiteral("a/b/c.wav") << QStringLiteral("new") << true << QStringLiteral("a/b/new") << QString();
    QTest::newRow("existing name") << QString() << QStringLiteral("ab") << true << QString()
                                   << QStringLiteral("The same name directory exists!");
    // Files and folders share one set of names, since both are fields of the same hash.
    QTest::newRow("existing file name") << QStringLiteral("a") << QStringLiteral("x.wav") << true << QString()
                                        << QStringLiteral("The same name directory exists!");
    QTest::newRow("question mark") << QString() << QStringLiteral("what?") << true << QString()
                                   << QStringLiteral("what? exist illegal character");
    QTest::newRow("slash") << QString() << QStringLiteral("x/y") << true << QString()
                           << QStringLiteral("x/y exist illegal character");
    // Names that would leave the folder, or hide in a listing, on the server's disk.
    QTest::newRow("dot") << QString() << QStringLiteral(".") << true << QString()
                         << QStringLiteral(". exist illegal character");
    QTest::newRow("dot dot") << QStringLiteral("a") << QStringLiteral("..") << true << QString()
                             << QStringLiteral(".. exist illegal character");
    // Control characters appear in the message as \x and two hex digits; the doubled backslash
    // here is that visible text, not an escape.
    QTest::newRow("tab") << QString() << QStringLiteral("a\tb") << true << QString()
                         << QStringLiteral("a\\x09b exist illegal character");
    QTest::newRow("newline") << QString() << QStringLiteral("a\nb") << true << QString()
                             << QStringLiteral("a\\x0ab exist illegal character");
    QTest::newRow("NUL") << QString() << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << true << QString()
                         << QStringLiteral("a\\x00b exist illegal character");
    // U+0085 is a control character beyond ASCII, so a test for codes below 0x20 alone would let
    // it through.
    QTest::newRow("C1 control") << QString() << QStringLiteral("a") + QChar(0x85) << true << QString()
                                << QStringLiteral("a\\x85 exist illegal character");
    QTest::newRow("leading blank") << QString() << QStringLiteral(" ivr") << true << QString()
                                   << QStringLiteral(" ivr exist illegal character");
    QTest::newRow("trailing blank") << QString() << QStringLiteral("ivr ") << true << QString()
                                    << QStringLiteral("ivr  exist illegal character");
    // U+3000 is a space to Unicode though not to ASCII. As it is printable, the message shows it
    // unescaped.
    QTest::newRow("trailing ideographic space") << QString() << QStringLiteral("ivr") + QChar(0x3000) << true
                                                << QString() << QStringLiteral("ivr") + QChar(0x3000)
                                                                    + QStringLiteral(" exist illegal character");
    // Only the names "." and ".." are refused as a whole; dots next to other characters are
    // allowed.
    QTest::newRow("dots inside a name") << QString() << QStringLiteral("..a.b..") << true << QStringLiteral("..a.b..")
                                        << QString();
    QTest::newRow("blank inside a name") << QString() << QStringLiteral("a b") << true << QStringLiteral("a b")
                                         << QString();
    // Cancelling and confirming an empty name both end quietly: no warning and nothing written.
    QTest::newRow("cancelled") << QString() << QStringLiteral("ivr") << false << QString() << QString();
    QTest::newRow("empty name") << QString() << QString() << true << QString() << QString();
}

void TestAudioFilePage::addFolder()
{
    QFETCH(QString, current);
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    QFETCH(QString, message);
    seedLibrary();
    open();
    // The full list of fields is kept, so a refused name can be shown to have added nothing under
    // any field.
    const QStringList infoBefore = hkeys(kInfo);
    select(current);

    // The answer has to be ready before the call, which asks for the name and finishes the job
    // before it returns.
    InputDialog::setNextText(name, accepted);
    m_window->addAudioFileDir();
    QCOMPARE(InputDialog::lastLabel(), QStringLiteral("please input dir name:"));
    QCOMPARE(InputDialog::lastTitle(), QString());
    QCOMPARE(MessageBox::shownCount(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(MessageBox::lastText(), message);
        QCOMPARE(MessageBox::lastTitle(), QString());
    }
    if (stored.isEmpty()) {
        QCOMPARE(hkeys(kInfo), infoBefore);
        return;
    }
    const QJsonObject value = QJsonDocument::fromJson(hget(kInfo, stored).toUtf8()).object();
    // QJsonObject gives its keys sorted, so this order does not depend on how the page wrote them.
    // It also shows that a folder gets no filesize.
    QCOMPARE(value.keys(), (QStringList{QStringLiteral("filemtime"), QStringLiteral("type")}));
    QCOMPARE(value.value(QStringLiteral("type")).toString(), QStringLiteral("folder"));
    QVERIFY(kDate.match(value.value(QStringLiteral("filemtime")).toString()).hasMatch());
    QCOMPARE(hkeys(kInfo).size(), infoBefore.size() + 1);
    // The new row is current, under its folder, with the stored date.
    const QModelIndex added = m_view->currentIndex();
    QCOMPARE(added.data().toString(), name);
    QCOMPARE(added.data(Qt::UserRole + 1).toInt(), 0);
    // Row and hash must carry the same text; reading the clock once for each could make them
    // differ by a second.
    QCOMPARE(added.sibling(added.row(), 1).data().toString(), value.value(QStringLiteral("filemtime")).toString());
    QStringList path;
    // Climbs from the new row to the root, putting each name in front; for a/b/new the loop
    // collects new, b and a. The parent of a top-level row is invalid and ends it.
    for (QModelIndex i = added; i.isValid(); i = i.parent())
        path.prepend(i.data().toString());
    QCOMPARE(path.join(QLatin1Char('/')), stored);
}

void TestAudioFilePage::upload_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");       // field written; empty for none
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("message");

    // A file of 44 + 3200 bytes, of which 1600 bytes are to be stored: no header and no silence.
    // Several later rows are cut or changed copies of it.
    WavBuilder mono;
    mono.data = pcm(prompt());
    QTest::newRow("8 kHz mono at the top") << mono.build() << QString() << QStringLiteral("hello")
                                           << QStringLiteral("hello.wav") << pcm(kTone) << QString();
    {
        // Channels average to the prompt; odd frames are dropped by the 16 -> 8 kHz step.
        WavBuilder w;
        w.channels = 2;
        w.rate = 16000;
        QVector<qint16> frames;
        // For s = 1000 the kept frame is (1010, 990), whose mean is 1000 again. The next frame
        // holds 12345 twice and would stand out if it were kept or mixed in.
        for (qint16 s : prompt())
            frames << qint16(s + 10) << qint16(s - 10) << 12345 << 12345;
        w.data = pcm(frames);
        QTest::newRow("16 kHz stereo into a/b") << w.build() << QStringLiteral("a/b") << QStringLiteral("hello")
                                                << QStringLiteral("a/b/hello.wav") << pcm(kTone) << QString();
    }
    {
        // mu-law 0x80 and 0x00 expand to +-32124, 0xff to 0.
        WavBuilder w;
        w.tag = 7;
        w.bits = 8;
        QByteArray codes(400, '\xff');
        // The first ten codes are 0x80, so the tone begins at +32124 just as square(800, 32124,
        // 10) does. Both codes are single chars, so the zero is appended as a byte.
        for (int i = 0; i < 800; ++i)
            codes += ((i / 10) % 2) ? '\x00' : '\x80';
        codes += QByteArray(400, '\xff');
        w.data = codes;
        QTest::newRow("mu-law beside a file") << w.build() << QStringLiteral("a/x.wav") << QStringLiteral("mu")
                                              << QStringLiteral("a/mu.wav") << pcm(square(800, 32124, 10)) << QString();
    }
    {
        // Silence is no error: the entry is stored with size 0 and an empty value, the state that
        // listenEmptyPrompt() plays.
        WavBuilder w;
        w.data = pcm(QVector<qint16>(4000, 0));
        QTest::newRow("digital silence stored empty") << w.build() << QString() << QStringLiteral("quiet")
                                                      << QStringLiteral("quiet.wav") << QByteArray() << QString();
    }
    {
        // 44.1 kHz 24-bit stereo: stored as the converter and the trimmer give it.
        WavBuilder w;
        w.rate = 44100;
        w.bits = 24;
        w.channels = 2;
        // One second with a 1 kHz tone from the first quarter to the third. The peak of 3000000
        // fits into 24 bits and is about 11719 at 16 bits.
        for (int i = 0; i < 44100; ++i) {
            const int v = (i > 11025 && i < 33075) ? int(std::lround(3000000 * std::sin(2 * M_PI * 1000 * i / 44100.0))) : 0;
            // The lowest three bytes of a little-endian 32-bit number are its 24-bit form, also
            // for negative values in this range. Both channels get the same sample, so averaging
            // keeps it.
            const QByteArray sample = WavBuilder::le32(quint32(v)).left(3);
            w.data += sample + sample;
        }
        const QByteArray wav = w.build();
        // The expected bytes come from the converter itself, so this row shows that the page
        // stores its output unchanged, not that the conversion is correct.
        const QByteArray expected = storedForm(wav);
        // Half a second of tone is about 4000 samples at 8 kHz. The check stops an empty result of
        // storedForm() from becoming the expected value.
        QVERIFY(expected.size() > 3000 * 2);
        QTest::newRow("44100 Hz 24-bit stereo converted") << wav << QString() << QStringLiteral("hifi")
                                                          << QStringLiteral("hifi.wav") << expected << QString();
    }
    // Rows with this prefix have an empty name, which upload() passes on as a cancelled rename.
    const QString failed = QStringLiteral("Failed to format file!\n");
    QTest::newRow("not a WAV file") << QByteArray("hello, world") << QString() << QString() << QString()
                                    << QByteArray() << failed + QStringLiteral("It is not a WAV file.");
    // The RIFF header takes 12 bytes and the fmt chunk 8 + 16, so byte 30 lies within the fmt
    // fields.
    QTest::newRow("header ends early") << mono.build().left(30) << QString() << QString() << QString()
                                       << QByteArray() << failed + QStringLiteral("The header ends early.");
    // 36 bytes are the RIFF header and the complete fmt chunk, cut just before the data chunk.
    QTest::newRow("no data") << mono.build().left(36) << QString() << QString() << QString() << QByteArray()
                             << failed + QStringLiteral("There is no data chunk.");
    {
        WavBuilder w = mono;
        w.tag = 2;
        w.bits = 4;
        QTest::newRow("compressed") << w.build() << QString() << QString() << QString() << QByteArray()
                                    << failed + QStringLiteral("Compressed format (tag 2) is not supported.");
    }
    {
        WavBuilder w = mono;
        w.bits = 12;
        QTest::newRow("12-bit") << w.build() << QString() << QString() << QString() << QByteArray()
                                << failed + QStringLiteral("12-bit samples of format tag 1 are not supported.");
    }
    QTest::newRow("name with a tab") << mono.build() << QString() << QStringLiteral("a\tb") << QString()
                                     << QByteArray() << QStringLiteral("a\\x09b exist illegal character");
    // The name is judged as typed, before .wav is added: the message quotes it without the ending.
    QTest::newRow("name ..") << mono.build() << QStringLiteral("a") << QStringLiteral("..") << QString()
                             << QByteArray() << QStringLiteral(".. exist illegal character");
    // The typed "x" becomes x.wav, which seedLibrary() has already put into a.
    QTest::newRow("existing name") << mono.build() << QStringLiteral("a") << QStringLiteral("x") << QString()
                                   << QByteArray() << QStringLiteral("The same name directory exists!");
    QTest::newRow("illegal name") << mono.build() << QString() << QStringLiteral("a|b") << QString() << QByteArray()
                                  << QStringLiteral("a|b exist illegal character");
    QTest::newRow("rename cancelled") << mono.build() << QString() << QString() << QString() << QByteArray()
                                      << QString();
}

void TestAudioFilePage::upload()
{
    QFETCH(QByteArray, wav);
    QFETCH(QString, current);
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(QString, message);
    seedLibrary();
    open();
    const QStringList infoBefore = hkeys(kInfo);
    const QStringList dataBefore = hkeys(kData);
    select(current);

    const QString path = writeWav(wav);
    QVERIFY(!path.isEmpty());
    FileDialog::setNextFileName(path);
    // An empty name in the table means that the user cancels the rename dialog.
    InputDialog::setNextText(name, !name.isEmpty());
    m_window->addAudioFile();

    QCOMPARE(MessageBox::shownCount(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(MessageBox::lastText(), message);
    // Both hashes are compared, so an upload that wrote one of them and then gave up would be
    // noticed.
    if (key.isEmpty()) {
        QCOMPARE(hkeys(kInfo), infoBefore);
        QCOMPARE(hkeys(kData), dataBefore);
        return;
    }
    QCOMPARE(InputDialog::lastTitle(), QStringLiteral("rename"));
    QCOMPARE(InputDialog::lastLabel(), QStringLiteral("file name:"));

    // Binary-safe: the stored value is exactly the trimmed samples.
    const QByteArray k = kData.toUtf8(), f = key.toUtf8();
    auto *reply = static_cast<redisReply *>(
        redisCommand(m_raw, "HGET %b %b", k.constData(), size_t(k.size()), f.constData(), size_t(f.size())));
    // An empty prompt still gives a string reply, of length 0, while a missing field gives nil;
    // the silent row depends on this difference.
    QVERIFY(reply && reply->type == REDIS_REPLY_STRING);
    // Copies the bytes, as the reply is freed on the next line.
    const QByteArray data(reply->str, int(reply->len));
    freeReplyObject(reply);
    QCOMPARE(data, stored);

    const QJsonObject value = QJsonDocument::fromJson(hget(kInfo, key).toUtf8()).object();
    QCOMPARE(value.value(QStringLiteral("type")).toString(), QStringLiteral("file"));
    // The size counts the stored samples, not the uploaded file: 1600 for the first row, whose
    // file has 3244 bytes.
    QCOMPARE(value.value(QStringLiteral("filesize")).toString(), QString::number(stored.size()));
    QVERIFY(kDate.match(value.value(QStringLiteral("filemtime")).toString()).hasMatch());

    const QModelIndex added = m_view->currentIndex();
    QCOMPARE(added.data().toString(), key.section(QLatin1Char('/'), -1));
    QCOMPARE(added.data(Qt::UserRole + 1).toInt(), 1);
    QCOMPARE(added.sibling(added.row(), 2).data().toString(), QString::number(stored.size()));
    QCOMPARE(added.sibling(added.row(), 1).data().toString(), value.value(QStringLiteral("filemtime")).toString());
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("label_audiofile_status"))->text(),
             QStringLiteral("Stored %1 (%2 bytes).").arg(key).arg(stored.size()));
}

// A prompt larger than the server's proto-max-bulk-len is refused before
// anything is written, with both sizes; so is a sparse file declaring
// gigabytes, at once (its samples are never read).
void TestAudioFilePage::uploadTooLarge()
{
    open();
    // 1048576 is the lowest value Redis accepts for this setting, so the prompt has to be larger
    // than that.
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("SET"), QStringLiteral("proto-max-bulk-len"),
                  QStringLiteral("1048576")});
    WavBuilder w;
    // 600000 samples of two bytes make 1200000 bytes. The wave is already 8 kHz mono, so
    // conversion does not change the size.
    w.data = pcm(square(600000, 1000, 10));
    FileDialog::setNextFileName(writeWav(w.build()));
    InputDialog::setNextText(QStringLiteral("big"));
    m_window->addAudioFile();
    // Restored before the checks, because a failed check leaves the function at once and the low
    // limit would stay for the tests that follow.
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("SET"), QStringLiteral("proto-max-bulk-len"),
                  QStringLiteral("536870912")});
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to format file!\nThe converted prompt would be 1200000 "
                                                    "bytes; the server stores at most 1048576 bytes."));
    QVERIFY(hkeys(kInfo).isEmpty());
    QVERIFY(hkeys(kData).isEmpty());

    // 6 GB of 16-bit samples at 8 kHz, the data size 0 (to the end of the file).
    WavBuilder sparse;
    sparse.dataSize = 0;
    const QString path = writeWav(sparse.build());
    // Growing the file leaves a hole that takes no disk space on file systems with sparse files.
    // The cast comes before the shift, as 6 << 30 does not fit into an int.
    QVERIFY(QFile::resize(path, qint64(6) << 30));
    MessageBox::reset();
    FileDialog::setNextFileName(path);
    m_window->addAudioFile();
    QCOMPARE(MessageBox::shownCount(), 1);
    // 6442450944 bytes less the 44 of the header make 6442450900. The file is all silence and
    // would trim to nothing, so the message shows that the size is judged before trimming.
    QCOMPARE(MessageBox::lastText(),
             QStringLiteral("Failed to format file!\nThe converted prompt would be %1 bytes; the server stores at "
                            "most 536870912 bytes.")
                 .arg((qint64(6) << 30) - 44));
    QVERIFY(hkeys(kInfo).isEmpty());

    // A server that lets the page read no setting counts as one of 512 MB,
    // although this one would store 2 GB: 600 MB are refused.
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("SET"), QStringLiteral("proto-max-bulk-len"),
                  QStringLiteral("2147483648")});
    // Takes the CONFIG commands from the default user. The limit has to be raised before this,
    // since afterwards that user can set nothing either.
    m_server.cli({QStringLiteral("ACL"), QStringLiteral("SETUSER"), QStringLiteral("default"), QStringLiteral("-config")});
    // 600000000 lies between the assumed limit of 536870912 and the server's real one of
    // 2147483648, so a refusal can only come from the assumed one. The 44 bytes are the header.
    QVERIFY(QFile::resize(path, 44 + qint64(600) * 1000 * 1000));
    MessageBox::reset();
    FileDialog::setNextFileName(path);
    m_window->addAudioFile();
    // The right to CONFIG comes back first, as the line that restores the limit needs it. Both
    // happen before the checks, which may leave the function.
    m_server.cli({QStringLiteral("ACL"), QStringLiteral("SETUSER"), QStringLiteral("default"), QStringLiteral("+config")});
    m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("SET"), QStringLiteral("proto-max-bulk-len"),
                  QStringLiteral("536870912")});
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to format file!\nThe converted prompt would be 600000000 "
                                                    "bytes; the server stores at most 536870912 bytes."));
    QVERIFY(hkeys(kInfo).isEmpty());
    QFile::remove(path);
}

// Cancel in the progress dialog stops the conversion: nothing is asked,
// nothing is written, and the page says so.
void TestAudioFilePage::uploadCancelled()
{
    open();
    // 400 MB at 44.1 kHz (sparse): long enough to be cancelled while it runs.
    WavBuilder w;
    w.rate = 44100;
    w.dataSize = 0;
    const QString path = writeWav(w.build());
    // At 8 kHz these 400 MB become about 76 MB, well below the server's limit, so the upload is
    // not refused for its size and really begins to convert.
    QVERIFY(QFile::resize(path, qint64(400) << 20));
    FileDialog::setNextFileName(path);
    InputDialog::setNextText(QStringLiteral("never"));
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    // addAudioFile() does not return until the conversion ends, so the click has to come from a
    // timer that fires while the page handles events in between.
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *dialog = m_window->findChild<QProgressDialog *>(QStringLiteral("progressDialog_audiofile"));
        // Without seen, later ticks could click again while the page is still winding up.
        if (dialog && dialog->isVisible() && !seen) {
            seen = true;
            QCOMPARE(dialog->windowModality(), Qt::WindowModal);
            // The user's click on Cancel.
            if (auto *button = dialog->findChild<QPushButton *>())
                button->click();
        }
    });
    poll.start();
    m_window->addAudioFile();
    poll.stop();
    // If the dialog never came up, the checks below would be judging an upload that nobody
    // cancelled.
    QVERIFY(seen);
    QCOMPARE(MessageBox::shownCount(), 0);
    // The label was cleared in init() and is still empty, so the page never got as far as asking
    // for a name, although an answer was ready.
    QVERIFY(InputDialog::lastLabel().isEmpty());
    QVERIFY(hkeys(kInfo).isEmpty());
    QVERIFY(hkeys(kData).isEmpty());
    QVERIFY(!m_window->findChild<QProgressDialog *>());
    QCOMPARE(m_window->findChild<QLabel *>(QStringLiteral("label_audiofile_status"))->text(),
             QStringLiteral("Conversion of %1 cancelled; nothing was stored.").arg(QFileInfo(path).fileName()));
    QFile::remove(path);
}

void TestAudioFilePage::uploadWriteErrors_data()
{
    QTest::addColumn<QString>("broken");     // key made a plain string, so hash commands fail
    QTest::addColumn<bool>("infoWrittenFirst");

    // With the info hash broken the first write fails and nothing needs undoing. With the data
    // hash broken the info entry is already written and has to be taken back.
    QTest::newRow("info hash") << kInfo << false;
    QTest::newRow("data hash") << kData << true;
}

// An error reply is shown with its own text and no row is added; when only
// the samples could not be written the info entry goes again.
void TestAudioFilePage::uploadWriteErrors()
{
    QFETCH(QString, broken);
    QFETCH(bool, infoWrittenFirst);
    open();
    // Done after open(), so the tree has been read from an empty database and any row found later
    // must come from the upload.
    m_server.cli({QStringLiteral("SET"), broken, QStringLiteral("plain")});
    WavBuilder w;
    w.data = pcm(prompt());
    FileDialog::setNextFileName(writeWav(w.build()));
    InputDialog::setNextText(QStringLiteral("p"));
    m_window->addAudioFile();
    QCOMPARE(MessageBox::shownCount(), 1);
    // Only the start is compared; the rest is the server's own wording.
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Failed to write redis cause:WRONGTYPE")),
             qPrintable(MessageBox::lastText()));
    QVERIFY(tree().isEmpty());
    // No entry is left without its samples.
    if (infoWrittenFirst)
        QCOMPARE(hget(kInfo, QStringLiteral("p.wav")), QStringLiteral("<nil>"));
}

void TestAudioFilePage::remove_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QStringList>("info");  // fields left
    QTest::addColumn<QStringList>("data");

    // In the sorted order that hkeys() returns, as the lists are compared element by element.
    const QStringList allInfo = {QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c.wav"),
                                 QStringLiteral("a/x.wav"), QStringLiteral("ab"), QStringLiteral("ab/x.wav")};
    const QStringList allData = {QStringLiteral("a/b/c.wav"), QStringLiteral("a/x.wav"), QStringLiteral("ab/x.wav")};
    QTest::newRow("folder with everything under it, not its sibling")
        << QStringLiteral("a") << int(QMessageBox::Yes) << QStringLiteral("Are you sure you want to delete the folder a ?")
        << QStringList{QStringLiteral("ab"), QStringLiteral("ab/x.wav")} << QStringList{QStringLiteral("ab/x.wav")};
    // The question names only the last part of the path, b and not a/b.
    QTest::newRow("nested folder")
        << QStringLiteral("a/b") << int(QMessageBox::Yes) << QStringLiteral("Are you sure you want to delete the folder b ?")
        << QStringList{QStringLiteral("a"), QStringLiteral("a/x.wav"), QStringLiteral("ab"), QStringLiteral("ab/x.wav")}
        << QStringList{QStringLiteral("a/x.wav"), QStringLiteral("ab/x.wav")};
    QTest::newRow("file")
        << QStringLiteral("a/x.wav") << int(QMessageBox::Yes)
        << QStringLiteral("Are you sure you want to delete the file x.wav ?")
        << QStringList{QStringLiteral("a"), QStringLiteral("a/b"), QStringLiteral("a/b/c.wav"), QStringLiteral("ab"),
                       QStringLiteral("ab/x.wav")}
        << QStringList{QStringLiteral("a/b/c.wav"), QStringLiteral("ab/x.wav")};
    QTest::newRow("answer No") << QStringLiteral("a") << int(QMessageBox::No)
                               << QStringLiteral("Are you sure you want to delete the folder a ?") << allInfo << allData;
    // The answer is Yes although no question may come, so a page that asked anyway would go on to
    // delete something.
    QTest::newRow("nothing current") << QString() << int(QMessageBox::Yes) << QString() << allInfo << allData;
}

void TestAudioFilePage::remove()
{
    QFETCH(QString, current);
    QFETCH(int, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, info);
    QFETCH(QStringList, data);
    seedLibrary();
    open();
    select(current);
    const int rowsBefore = tree().size();

    // Set before the call, because the question is asked and answered inside delAudioFile().
    MessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
    m_window->delAudioFile();
    if (question.isEmpty()) {
        QCOMPARE(MessageBox::shownCount(), 0);
    } else {
        QCOMPARE(MessageBox::lastText(), question);
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    }
    // Both hashes are checked, so samples left without an info entry would show up as well.
    QCOMPARE(hkeys(kInfo), info);
    QCOMPARE(hkeys(kData), data);
    // The tree lost exactly the deleted rows: the removed node and the nodes under it.
    const int removed = 6 - info.size();
    // Each of the six seeded entries has one row. Deleting a leaves two entries, so four rows must
    // go: a, a/b, c.wav and x.wav.
    QCOMPARE(tree().size(), rowsBefore - removed);
}

void TestAudioFilePage::update_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("key");
    QTest::newRow("file") << QStringLiteral("a/b/c.wav") << QStringLiteral("a/b/c.wav");
    // Only a file is named in the notice; a folder, like no selection at all, gives an empty key.
    QTest::newRow("folder") << QStringLiteral("a/b") << QString();
    QTest::newRow("nothing") << QString() << QString();
}

void TestAudioFilePage::update()
{
    QFETCH(QString, current);
    QFETCH(QString, key);
    seedLibrary();
    open();
    select(current);

    redisContext *watcher = redisConnect("127.0.0.1", m_server.port());
    QVERIFY(watcher && !watcher->err);
    const struct timeval timeout = {5, 0};
    // Without a limit, a notice that is never published would hang the test; this way
    // redisGetReply() fails after five seconds.
    redisSetTimeout(watcher, timeout);
    // redisCommand() waits for the confirmation, so the subscription stands before the page
    // publishes. Redis keeps no messages for those who subscribe later.
    freeReplyObject(redisCommand(watcher, "PSUBSCRIBE config@*"));
    m_window->updateAudioFile();
    void *raw = nullptr;
    QCOMPARE(redisGetReply(watcher, &raw), REDIS_OK);
    auto *message = static_cast<redisReply *>(raw);
    // A message for a pattern has four parts: the word pmessage, the pattern, the channel and the
    // text. The last two are read below.
    QVERIFY(message && message->type == REDIS_REPLY_ARRAY && message->elements == 4);
    const QString channel = QString::fromUtf8(message->element[2]->str, int(message->element[2]->len));
    const QString notice = QString::fromUtf8(message->element[3]->str, int(message->element[3]->len));
    freeReplyObject(message);
    redisFree(watcher);
    QCOMPARE(channel, QStringLiteral("config@dom-a"));
    QCOMPARE(notice, QStringLiteral("{\"type\":\"config_change\",\"table\":\"cti_audiofile\",\"key\":\"%1\"}").arg(key));
    QCOMPARE(MessageBox::shownCount(), 0);
}

// A stored prompt plays on the audio server; its player goes once it has
// played the prompt. A folder plays nothing.
void TestAudioFilePage::listen()
{
    seedLibrary();
    open();
    select(QStringLiteral("a/b"));
    m_window->playAudioFile();
    QVERIFY(!m_window->findChild<Play *>());

    // Recording begins before playback, so the start of the short tone is not missed.
    QVERIFY(m_audio.startRecording());
    select(QStringLiteral("a/b/c.wav"));
    m_window->playAudioFile();
    QCOMPARE(MessageBox::shownCount(), 0);
    // The QPointer turns null when the player is deleted, which is how the test notices the end of
    // playback.
    QPointer<Play> player = m_window->findChild<Play *>();
    QVERIFY(player);
    QVERIFY(player->hasOutput());
    QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 10000);
    // Leaves time for the end of the sound to reach the recording.
    QTest::qWait(200);
    const QByteArray recorded = m_audio.stopRecording();
    int loud = 0;
    // Loud means above 500, half of the tone's amplitude, and more than half of its 800 samples
    // must be. That leaves room for changes on the way through the audio server. An odd last byte
    // is skipped.
    for (int i = 0; i + 1 < recorded.size(); i += 2)
        loud += std::abs(int(qFromLittleEndian<qint16>(recorded.constData() + i))) > 500;
    QVERIFY2(loud > 400, qPrintable(QStringLiteral("%1 loud samples").arg(loud)));
}

void TestAudioFilePage::listenFailures()
{
    seedLibrary();
    // An info entry without samples: the row can be picked, but the data hash has no such field.
    hset(kInfo, QStringLiteral("lost.wav"), fileInfo(QStringLiteral("D"), QStringLiteral("2")));
    open();

    select(QStringLiteral("lost.wav"));
    m_window->playAudioFile();
    QCOMPARE(MessageBox::lastText(), QStringLiteral("data error!"));
    QVERIFY(!m_window->findChild<Play *>());

    m_server.cli({QStringLiteral("DEL"), kData});
    m_server.cli({QStringLiteral("SET"), kData, QStringLiteral("plain")});
    select(QStringLiteral("a/x.wav"));
    m_window->playAudioFile();
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("read redis failed! cause:WRONGTYPE")),
             qPrintable(MessageBox::lastText()));

    // The row a/x.wav is still current, so the next call tries to read it from a server that is
    // gone. init() starts the server again for the next test.
    m_server.stop();
    // Otherwise the text of the failure before, which begins the same way, would pass the check
    // below.
    MessageBox::reset();
    m_window->playAudioFile();
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("read redis failed!")), qPrintable(MessageBox::lastText()));
    QVERIFY(!m_window->findChild<Play *>());
}

// While a prompt plays the page says so and Stop is enabled; Stop ends it
// and frees its player. Playing another prompt stops the first.
void TestAudioFilePage::listenStateAndStop()
{
    seedLibrary();
    // 160000 samples last 20 seconds, in place of the tenth of a second that seedLibrary() stores,
    // so the prompt is still playing while label and button are checked.
    hset(kData, QStringLiteral("a/b/c.wav"), pcm(square(8000 * 20, 1000, 10)));
    open();
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("label_audiofile_status"));
    auto *stop = m_window->findChild<QToolButton *>(QStringLiteral("toolButton_stop_audiofile"));
    QVERIFY(label && stop);
    QVERIFY(!stop->isEnabled());

    select(QStringLiteral("a/b/c.wav"));
    m_window->playAudioFile();
    QPointer<Play> first = m_window->findChild<Play *>();
    QVERIFY(first);
    QCOMPARE(label->text(), QStringLiteral("Playing a/b/c.wav"));
    QVERIFY(stop->isEnabled());
    // The sound may begin later than the call returns, while label and button have to be right at
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(first->isPlay(), 10000);

    m_window->playAudioFile();
    // The first player may be deleted later from the event loop, so the test waits for it instead
    // of checking at once.
    QTRY_VERIFY(first.isNull());
    QPointer<Play> second = m_window->findChild<Play *>();
    QVERIFY(second);
    QCOMPARE(m_window->findChildren<Play *>().size(), 1);
    // The end of the first player must not clear the label or disable the button that now belong
    // to the second.
    QCOMPARE(label->text(), QStringLiteral("Playing a/b/c.wav"));
    QVERIFY(stop->isEnabled());

    stop->click();
    QTRY_VERIFY(second.isNull());
    QVERIFY(!stop->isEnabled());
    QCOMPARE(label->text(), QString());
    QCOMPARE(MessageBox::shownCount(), 0);
}

// A prompt that trimmed to nothing says so instead of playing nothing.
void TestAudioFilePage::listenEmptyPrompt()
{
    hset(kInfo, QStringLiteral("quiet.wav"), fileInfo(QStringLiteral("D"), QStringLiteral("0")));
    // The field exists with an empty value, unlike lost.wav in listenFailures(), where it is
    // missing and "data error!" is shown.
    hset(kData, QStringLiteral("quiet.wav"), QByteArray());
    open();
    select(QStringLiteral("quiet.wav"));
    m_window->playAudioFile();
    QCOMPARE(MessageBox::shownCount(), 1);
    // An empty prompt is a normal state and no failure, so the icon is not a warning.
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Information);
    QCOMPARE(MessageBox::lastText(),
             QStringLiteral("The prompt quiet.wav is empty (it held only silence): there is nothing to play."));
    QVERIFY(!m_window->findChild<Play *>());
}

// The test class is declared in a .cpp file, so the output of moc has to be included here, after
// the class.
ORVANE_TEST_MAIN(TestAudioFilePage)
#include "tst_AudioFilePage.moc"
