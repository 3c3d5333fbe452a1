// JSON objects under long sequences of set, remove, detach, swap, sort, copy
// and re-parse checked against a plain model after every step, and trees as
// deep as the parser reads: building past that depth is refused, and every
// walk over the deepest tree runs on a small stack.
#include "json_object_ops.h"
#include "qz_json.h"

#include <QThread>
#include <QtTest>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct ValueDeleter {
    void operator()(qz_json_value *value) const { qz_json_value_free(value); }
};
using Value = std::unique_ptr<qz_json_value, ValueDeleter>;

const int kMaxLevels = 2048;

QByteArray compact(const qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    QByteArray result(text ? text : "(none)");
    qz_json_free_serialized_string(text);
    return result;
}

// k0..k(count-1), built through the API or parsed from text.
Value numberedObject(int count, bool parsed)
{
    Value root(qz_json_value_init_object());
    for (int i = 0; i < count; ++i)
        qz_json_object_set_number(qz_json_value_get_object(root.get()), ("k" + std::to_string(i)).c_str(), i);
    if (!parsed)
        return root;
    return Value(qz_json_parse_string(compact(root.get()).constData()));
}

// A chain of levels containers, objects and arrays taking turns, with the
// text "end" at the bottom; built top-down through the API.
Value chain(int levels)
{
    Value root(qz_json_value_init_object());
    qz_json_value *tip = root.get();
    for (int level = 2; level <= levels; ++level) {
        qz_json_value *next = level % 2 ? qz_json_value_init_object() : qz_json_value_init_array();
        int result = qz_json_value_get_type(tip) == QZ_JSON_OBJECT
            ? qz_json_object_set_value(qz_json_value_get_object(tip), "c", next)
            : qz_json_array_append_value(qz_json_value_get_array(tip), next);
        if (result != 0) {
            qz_json_value_free(next);
            return nullptr;
        }
        tip = next;
    }
    qz_json_value *end = qz_json_value_init_string("end");
    if ((qz_json_value_get_type(tip) == QZ_JSON_OBJECT ? qz_json_object_set_value(qz_json_value_get_object(tip), "c", end)
                                                      : qz_json_array_append_value(qz_json_value_get_array(tip), end)) != 0) {
        qz_json_value_free(end);
        return nullptr;
    }
    return root;
}

QByteArray dottedPath(int names)
{
    QByteArray path;
    for (int i = 0; i < names; ++i) {
        if (i)
            path += '.';
        path += 'n' + QByteArray::number(i);
    }
    return path;
}

// Runs work on a thread with a stack of the given size and waits for it.
template <typename Work>
void onSmallStack(uint stackBytes, Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(work));
    thread->setStackSize(stackBytes);
    thread->start();
    thread->wait();
}

} // namespace

class TestQzJsonObjects : public QObject
{
    Q_OBJECT

private slots:
    void shrinkBelowIndexThenSet_data();
    void shrinkBelowIndexThenSet();
    void randomOperationsAgreeWithModel_data();
    void randomOperationsAgreeWithModel();
    void buildingDepth_data();
    void buildingDepth();
    void dottedPathDepth_data();
    void dottedPathDepth();
    void adoptedValueDepth_data();
    void adoptedValueDepth();
    void deepestTreeWalksOnSmallStack();
};

void TestQzJsonObjects::shrinkBelowIndexThenSet_data()
{
    QTest::addColumn<bool>("parsed");
    QTest::newRow("built") << false;
    QTest::newRow("parsed") << true;
}

// 17 members, shrunk to 15, then new members, removals and swaps: every
// member stays findable, names stay unique and every call returns.
void TestQzJsonObjects::shrinkBelowIndexThenSet()
{
    QFETCH(bool, parsed);
    Value root = numberedObject(17, parsed);
    QVERIFY(root);
    qz_json_object *o = qz_json_value_get_object(root.get());
    QCOMPARE(qz_json_object_remove(o, "k0"), 0);
    QCOMPARE(qz_json_object_remove(o, "k1"), 0);
    QCOMPARE(qz_json_object_set_string(o, "new", "a"), 0);
    QCOMPARE(qz_json_object_get_string(o, "new"), "a");
    QCOMPARE(qz_json_object_set_string(o, "new", "b"), 0);
    QCOMPARE(qz_json_object_get_count(o), size_t(16));
    QCOMPARE(qz_json_object_get_string(o, "new"), "b");
    Value reparsed(qz_json_parse_string(compact(root.get()).constData()));
    QVERIFY2(reparsed, compact(root.get()).constData());

    QCOMPARE(qz_json_object_remove(o, "k16"), 0);
    QCOMPARE(qz_json_object_remove(o, "k15"), 0);
    QCOMPARE(qz_json_object_set_string(o, "x", "y"), 0);
    QCOMPARE(qz_json_object_get_string(o, "x"), "y");
    QCOMPARE(qz_json_object_swap(o, 0, qz_json_object_get_count(o) - 1), 0);
    QCOMPARE(qz_json_object_remove(o, "k2"), 0);
    QCOMPARE(qz_json_object_get_count(o), size_t(14));
    for (const char *name : {"k3", "k4", "k14", "new", "x"})
        QVERIFY2(qz_json_object_get_value(o, name), name);
    for (const char *name : {"k0", "k1", "k2", "k15", "k16"})
        QVERIFY2(!qz_json_object_get_value(o, name), name);
    // Growing past the threshold again keeps every member findable.
    for (int i = 100; i < 140; ++i)
        QCOMPARE(qz_json_object_set_number(o, ("k" + std::to_string(i)).c_str(), i), 0);
    for (size_t i = 0; i < qz_json_object_get_count(o); ++i)
        QCOMPARE(qz_json_object_get_value(o, qz_json_object_get_name(o, i)), qz_json_object_get_value_at(o, i));
}

void TestQzJsonObjects::randomOperationsAgreeWithModel_data()
{
    QTest::addColumn<int>("sequences");
    QTest::addColumn<int>("length");
    // Short sequences stay around the index threshold; long ones wander.
    QTest::newRow("short") << 400 << 200;
    QTest::newRow("long") << 40 << 6000;
}

void TestQzJsonObjects::randomOperationsAgreeWithModel()
{
    QFETCH(int, sequences);
    QFETCH(int, length);
    std::mt19937 random(20261215);
    for (int s = 0; s < sequences; ++s) {
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        for (uint8_t &b : bytes)
            b = static_cast<uint8_t>(random());
        json_object_ops::Runner runner;
        const std::string fault = runner.run(bytes.data(), bytes.size());
        if (!fault.empty())
            QFAIL(qPrintable(QStringLiteral("sequence %1: %2").arg(s).arg(QString::fromStdString(fault))));
    }
}

void TestQzJsonObjects::buildingDepth_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("accepted");

    for (const char *how : {"top-down", "bottom-up", "array insert"}) {
        QTest::addRow("%s at the limit", how) << QString::fromLatin1(how) << kMaxLevels << true;
        QTest::addRow("%s one past", how) << QString::fromLatin1(how) << kMaxLevels + 1 << false;
    }
    QTest::newRow("top-down 65000") << QStringLiteral("top-down") << 65000 << false;
}

// Containers nested levels deep, the last step being the one that may go
// past the limit; a refused step leaves the value with the caller.
void TestQzJsonObjects::buildingDepth()
{
    QFETCH(QString, how);
    QFETCH(int, levels);
    QFETCH(bool, accepted);

    Value root;
    bool lastAccepted = false;
    if (how == QLatin1String("top-down")) {
        root = chain(qMin(levels, kMaxLevels));
        QVERIFY(root);
        qz_json_value *tip = root.get();
        for (int level = 2; level <= kMaxLevels; ++level) {
            qz_json_value *next = qz_json_value_get_type(tip) == QZ_JSON_OBJECT
                ? qz_json_object_get_value(qz_json_value_get_object(tip), "c")
                : qz_json_array_get_value(qz_json_value_get_array(tip), 0);
            tip = next;
        }
        // Keep adding containers below the deepest one.
        lastAccepted = true;
        for (int level = kMaxLevels + 1; level <= levels && lastAccepted; ++level) {
            Value extra(qz_json_value_init_array());
            lastAccepted = qz_json_value_get_type(tip) == QZ_JSON_OBJECT
                ? qz_json_object_set_value(qz_json_value_get_object(tip), "more", extra.get()) == 0
                : qz_json_array_append_value(qz_json_value_get_array(tip), extra.get()) == 0;
            if (lastAccepted)
                tip = extra.release();
            else
                QVERIFY(!qz_json_value_get_parent(extra.get()));
        }
    } else if (how == QLatin1String("bottom-up")) {
        // Each new object adopts the chain built so far.
        Value built(qz_json_value_init_object());
        for (int level = 2; level <= levels; ++level) {
            Value wrapper(qz_json_value_init_object());
            lastAccepted = qz_json_object_set_value(qz_json_value_get_object(wrapper.get()), "c", built.get()) == 0;
            if (!lastAccepted)
                break;
            built.release();
            built = std::move(wrapper);
        }
        root = std::move(built);
    } else {
        Value built(qz_json_value_init_array());
        for (int level = 2; level <= levels; ++level) {
            Value wrapper(qz_json_value_init_array());
            QCOMPARE(qz_json_array_append_number(qz_json_value_get_array(wrapper.get()), level), 0);
            lastAccepted = qz_json_array_insert_value(qz_json_value_get_array(wrapper.get()), 0, built.get()) == 0;
            if (!lastAccepted)
                break;
            built.release();
            built = std::move(wrapper);
        }
        root = std::move(built);
    }
    QCOMPARE(lastAccepted, accepted);
    // Whatever was built prints and reads back as the same text.
    const QByteArray text = compact(root.get());
    Value again(qz_json_parse_string(text.constData()));
    QVERIFY(again);
    QCOMPARE(compact(again.get()), text);
}

void TestQzJsonObjects::dottedPathDepth_data()
{
    QTest::addColumn<int>("existing");   // levels of objects already there (root included)
    QTest::addColumn<int>("names");
    QTest::addColumn<QByteArray>("kind");   // the value set at the path
    QTest::addColumn<bool>("accepted");

    QTest::newRow("2048 names, text") << 1 << kMaxLevels << QByteArray("text") << true;
    QTest::newRow("2048 names, empty object") << 1 << kMaxLevels << QByteArray("object") << false;
    QTest::newRow("2047 names, empty object") << 1 << kMaxLevels - 1 << QByteArray("object") << true;
    QTest::newRow("2049 names, text") << 1 << kMaxLevels + 1 << QByteArray("text") << false;
    QTest::newRow("8000 names, text") << 1 << 8000 << QByteArray("text") << false;
    QTest::newRow("below 1000 levels, 1049 names") << 1000 << 1049 << QByteArray("text") << true;
    QTest::newRow("below 1000 levels, 1050 names") << 1000 << 1050 << QByteArray("text") << false;
    QTest::newRow("below 2048 levels, last name") << kMaxLevels << 1 << QByteArray("text") << true;
    QTest::newRow("below 2048 levels, object") << kMaxLevels << 1 << QByteArray("object") << false;
}

// The path starts below a chain of existing objects "e"; a refused set
// leaves the root as it was and the value with the caller.
void TestQzJsonObjects::dottedPathDepth()
{
    QFETCH(int, existing);
    QFETCH(int, names);
    QFETCH(QByteArray, kind);
    QFETCH(bool, accepted);

    Value root(qz_json_value_init_object());
    qz_json_object *below = qz_json_value_get_object(root.get());
    for (int level = 2; level <= existing; ++level) {
        qz_json_value *next = qz_json_value_init_object();
        QCOMPARE(qz_json_object_set_value(below, "e", next), 0);
        below = qz_json_value_get_object(next);
    }
    const QByteArray before = compact(root.get());
    const QByteArray path = dottedPath(names);
    Value value(kind == "text" ? qz_json_value_init_string("v") : qz_json_value_init_object());
    const int result = qz_json_object_dotset_value(below, path.constData(), value.get());
    QCOMPARE(result == 0, accepted);
    if (accepted) {
        QCOMPARE(qz_json_object_dotget_value(below, path.constData()), value.release());
        Value again(qz_json_parse_string(compact(root.get()).constData()));
        QVERIFY(again);
    } else {
        QVERIFY(!qz_json_value_get_parent(value.get()));
        QCOMPARE(compact(root.get()), before);
    }
}

void TestQzJsonObjects::adoptedValueDepth_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("levels");   // containers nested in the value

    QTest::newRow("text") << QByteArray("\"t\"") << 0;
    QTest::newRow("empty object") << QByteArray("{}") << 1;
    QTest::newRow("flat array") << QByteArray("[1,2,3]") << 1;
    QTest::newRow("deepest chain first") << QByteArray("[[[[]]],{},1]") << 4;
    QTest::newRow("deepest chain last") << QByteArray("{\"a\":[1,2,{}],\"b\":{\"c\":{\"d\":[[],[[]]]}},\"e\":3}") << 6;
    QTest::newRow("deep then shallow siblings") << QByteArray("[[[[[[1]]]]],[],[[]],{\"x\":{}}]") << 6;
}

// A value with a known depth goes into the deepest container that leaves
// room for it, and is refused one level further down.
void TestQzJsonObjects::adoptedValueDepth()
{
    QFETCH(QByteArray, value);
    QFETCH(int, levels);
    for (int room : {0, 1}) {
        if (room && levels == 0)
            continue;   // a scalar fits anywhere
        const int chainLevels = kMaxLevels - levels + room;
        Value root = chain(chainLevels);
        QVERIFY(root);
        qz_json_value *tip = root.get();
        for (int level = 2; level <= chainLevels; ++level) {
            tip = qz_json_value_get_type(tip) == QZ_JSON_OBJECT ? qz_json_object_get_value(qz_json_value_get_object(tip), "c")
                                                                : qz_json_array_get_value(qz_json_value_get_array(tip), 0);
        }
        Value adopted(qz_json_parse_string(value.constData()));
        QVERIFY(adopted);
        const int result = qz_json_value_get_type(tip) == QZ_JSON_OBJECT
            ? qz_json_object_set_value(qz_json_value_get_object(tip), "v", adopted.get())
            : qz_json_array_append_value(qz_json_value_get_array(tip), adopted.get());
        QCOMPARE(result == 0, room == 0);
        if (result == 0)
            adopted.release();
    }
}

// Printing, parsing, copying and freeing the deepest tree the library
// allows fit in a 1 MB stack (4 MB when AddressSanitizer's larger frames
// and redzones are built in).
void TestQzJsonObjects::deepestTreeWalksOnSmallStack()
{
#if defined(__SANITIZE_ADDRESS__)
    const size_t stackBytes = 4 * 1024 * 1024;
#else
    const size_t stackBytes = 1024 * 1024;
#endif
    Value root = chain(kMaxLevels);
    QVERIFY(root);
    QByteArray text;
    QByteArray pretty;
    QByteArray copied;
    QByteArray reparsed;
    bool freed = false;
    onSmallStack(stackBytes, [&] {
        text = compact(root.get());
        char *p = qz_json_serialize_to_string_pretty(root.get());
        pretty = p;
        qz_json_free_serialized_string(p);
        qz_json_value *copy = qz_json_value_deep_copy(root.get());
        copied = compact(copy);
        qz_json_value_free(copy);
        qz_json_value *parsed = qz_json_parse_string(pretty.constData());
        reparsed = compact(parsed);
        qz_json_value_free(parsed);
        qz_json_value_free(root.release());
        freed = true;
    });
    QVERIFY(freed);
    QVERIFY(text.startsWith("{\"c\":[{\"c\":[{"));
    QVERIFY(text.contains("\"end\""));
    QCOMPARE(copied, text);
    QCOMPARE(reparsed, text);
}

QTEST_GUILESS_MAIN(TestQzJsonObjects)
#include "tst_qz_json_objects.moc"
