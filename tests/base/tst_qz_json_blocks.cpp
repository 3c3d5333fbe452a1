// Values read by the parser share memory blocks with their neighbours; these
// cases check that such values stay sound when they leave their tree, are
// changed, or are freed on other threads while the rest of the tree goes.
#include "qz_json.h"

#include <QtTest>

#include <string>
#include <thread>
#include <vector>

namespace {

QByteArray compact(const qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    QByteArray result = text ? QByteArray(text) : QByteArray("(none)");
    qz_json_free_serialized_string(text);
    return result;
}

// An object of count members "m<i>": {"id":i,"name":"item <i>","tags":["x<i>","y"]}.
std::string membersDocument(int count)
{
    std::string doc = "{";
    for (int i = 0; i < count; ++i) {
        if (i)
            doc += ',';
        std::string n = std::to_string(i);
        doc += "\"m" + n + "\":{\"id\":" + n + ",\"name\":\"item " + n + "\",\"tags\":[\"x" + n + "\",\"y\"]}";
    }
    return doc + "}";
}

std::string memberText(int i)
{
    std::string n = std::to_string(i);
    return "{\"id\":" + n + ",\"name\":\"item " + n + "\",\"tags\":[\"x" + n + "\",\"y\"]}";
}

} // namespace

class TestQzJsonBlocks : public QObject
{
    Q_OBJECT

private slots:
    void detachedValuesOutliveTheirTree();
    void parsedContainersGrowAndChange();
    void replacingParsedMemberKeepsItsName();
    void replacedNamesKeepTheirAddress();
    void largeContainersReadBackWhole_data();
    void largeContainersReadBackWhole();
    void freedOnOtherThreads();
};

void TestQzJsonBlocks::detachedValuesOutliveTheirTree()
{
    qz_json_value *root = qz_json_parse_string(R"({"keep":"text","obj":{"a":[1,"two",null]},"list":["p","q"],"x":1})");
    QVERIFY(root);
    qz_json_object *o = qz_json_value_get_object(root);
    qz_json_value *keep = qz_json_object_detach(o, "keep");
    qz_json_value *obj = qz_json_object_detach(o, "obj");
    qz_json_array *list = qz_json_object_get_array(o, "list");
    qz_json_value *q = qz_json_array_get_value(list, 1);
    QCOMPARE(qz_json_array_remove(list, 0), 0);
    QVERIFY(qz_json_value_get_parent(q) == qz_json_object_get_value(o, "list"));
    QVERIFY(keep && obj);
    QVERIFY(!qz_json_value_get_parent(keep));
    QCOMPARE(qz_json_value_get_name(keep), nullptr);
    // The tree goes; the detached values stay whole and can join another tree.
    qz_json_value_free(root);
    QCOMPARE(qz_json_value_get_string(keep), "text");
    QCOMPARE(compact(obj), QByteArray(R"({"a":[1,"two",null]})"));
    qz_json_value *other = qz_json_value_init_object();
    qz_json_object *target = qz_json_value_get_object(other);
    QCOMPARE(qz_json_object_set_value(target, "renamed", keep), 0);
    QCOMPARE(qz_json_object_set_value(target, "inner", obj), 0);
    QCOMPARE(qz_json_value_get_name(keep), "renamed");
    QCOMPARE(qz_json_value_get_name(
                 qz_json_array_get_value(qz_json_value_get_array(qz_json_object_dotget_value(target, "inner.a")), 1)), "a");
    QCOMPARE(compact(other), QByteArray(R"({"renamed":"text","inner":{"a":[1,"two",null]}})"));
    // Removing them from the new tree frees them there.
    QCOMPARE(qz_json_object_remove(target, "renamed"), 0);
    QCOMPARE(compact(other), QByteArray(R"({"inner":{"a":[1,"two",null]}})"));
    qz_json_value_free(other);
}

void TestQzJsonBlocks::parsedContainersGrowAndChange()
{
    qz_json_value *root = qz_json_parse_string(R"({"o":{"a":1,"b":2},"l":[1,2,3]})");
    QVERIFY(root);
    qz_json_object *o = qz_json_object_get_object(qz_json_value_get_object(root), "o");
    qz_json_array *l = qz_json_object_get_array(qz_json_value_get_object(root), "l");
    // Parsed containers are exactly full: growing moves their arrays.
    for (int i = 0; i < 40; ++i) {
        QCOMPARE(qz_json_object_set_number(o, ("n" + std::to_string(i)).c_str(), i), 0);
        QCOMPARE(qz_json_array_append_number(l, i + 10), 0);
    }
    QCOMPARE(qz_json_array_insert_value(l, 0, qz_json_value_init_string("first")), 0);
    QCOMPARE(qz_json_object_get_count(o), size_t(42));
    QCOMPARE(qz_json_object_get_name(o, 0), "a");
    QCOMPARE(qz_json_object_get_name(o, 1), "b");
    QCOMPARE(qz_json_object_get_number(o, "b"), 2.0);
    QCOMPARE(qz_json_object_get_number(o, "n39"), 39.0);
    QCOMPARE(qz_json_array_get_string(l, 0), "first");
    QCOMPARE(qz_json_array_get_number(l, 3), 3.0);
    QCOMPARE(qz_json_array_get_number(l, 43), 49.0);
    // Removing the first member moves the last one into its place.
    QCOMPARE(qz_json_object_remove(o, "a"), 0);
    QCOMPARE(qz_json_object_get_name(o, 0), "n39");
    QCOMPARE(qz_json_object_sort(o, 0, 0), 0);
    QCOMPARE(qz_json_object_get_name(o, 0), "b");
    QCOMPARE(qz_json_value_get_name(qz_json_object_get_value(o, "b")), "b");
    qz_json_value_free(root);
}

void TestQzJsonBlocks::replacingParsedMemberKeepsItsName()
{
    qz_json_value *root = qz_json_parse_string(R"({"first":"one","second":{"deep":[1]},"third":3})");
    QVERIFY(root);
    qz_json_object *o = qz_json_value_get_object(root);
    QCOMPARE(qz_json_object_set_string(o, "first", "uno"), 0);
    QCOMPARE(qz_json_object_set_value(o, "second", qz_json_value_init_array()), 0);
    QCOMPARE(qz_json_object_set_boolean(o, "third", 1), 0);
    QCOMPARE(qz_json_object_get_name(o, 0), "first");
    QCOMPARE(qz_json_object_get_name(o, 1), "second");
    QCOMPARE(qz_json_value_get_name(qz_json_object_get_value(o, "third")), "third");
    QCOMPARE(compact(root), QByteArray(R"({"first":"uno","second":[],"third":true})"));
    // Replacing again and then swapping and removing keeps names right.
    QCOMPARE(qz_json_object_set_string(o, "first", "eins"), 0);
    QCOMPARE(qz_json_object_swap(o, 0, 2), 0);
    QCOMPARE(compact(root), QByteArray(R"({"third":true,"second":[],"first":"eins"})"));
    QCOMPARE(qz_json_object_remove(o, "third"), 0);
    QCOMPARE(compact(root), QByteArray(R"({"first":"eins","second":[]})"));
    qz_json_value_free(root);
}

void TestQzJsonBlocks::replacedNamesKeepTheirAddress()
{
    qz_json_value *root = qz_json_parse_string(R"({"alpha":{"x":1},"beta":"b","gamma":[2]})");
    QVERIFY(root);
    qz_json_object *o = qz_json_value_get_object(root);
    const char *alpha = qz_json_object_get_name(o, 0);
    // The name given to set_value is the member's own name: it must outlive
    // the value it named.
    QCOMPARE(qz_json_object_set_value(o, alpha, qz_json_value_init_null()), 0);
    QCOMPARE(qz_json_object_set_number(o, alpha, 5), 0);
    QVERIFY(qz_json_object_get_name(o, 0) == alpha);
    QCOMPARE(alpha, "alpha");
    // A value that carried its name in its block leaves, comes back under
    // another name and is replaced there; the name it carried goes with it.
    qz_json_value *beta = qz_json_object_detach(o, "beta");
    QVERIFY(beta);
    QCOMPARE(qz_json_object_set_value(o, "delta", beta), 0);
    QCOMPARE(qz_json_object_set_string(o, "delta", "d"), 0);
    qz_json_value *gamma = qz_json_object_detach(o, "gamma");
    QCOMPARE(qz_json_object_set_value(o, "alpha", gamma), 0);
    QCOMPARE(qz_json_object_set_boolean(o, "alpha", 0), 0);
    QCOMPARE(compact(root), QByteArray(R"({"alpha":false,"delta":"d"})"));
    QCOMPARE(qz_json_object_remove(o, "alpha"), 0);
    QCOMPARE(compact(root), QByteArray(R"({"delta":"d"})"));
    qz_json_value_free(root);
}

namespace {

// "[0,1,...]" with count numbers, or {"k0":0,...} when object is set.
std::string bigContainer(int count, bool object)
{
    std::string text(1, object ? '{' : '[');
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        if (object)
            text += "\"k" + std::to_string(i) + "\":";
        text += std::to_string(i);
    }
    return text + (object ? '}' : ']');
}

} // namespace

// Containers too large for the parser's own stack space, at the root and
// as the first or a later child (the first child's elements lie at the
// bottom of the parser's stack), read back whole and stay changeable.
void TestQzJsonBlocks::largeContainersReadBackWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("path");   // of the large container, "" for the root
    QTest::addColumn<bool>("inArray");      // the container is element 0 of the array at path
    const std::string array = bigContainer(3000, false);
    const std::string object = bigContainer(3000, true);
    QTest::newRow("root array") << QByteArray::fromStdString(array) << QByteArray() << false;
    QTest::newRow("root object") << QByteArray::fromStdString(object) << QByteArray() << false;
    QTest::newRow("first member") << QByteArray::fromStdString("{\"big\":" + object + ",\"after\":[1]}")
                                  << QByteArray("big") << false;
    QTest::newRow("later member") << QByteArray::fromStdString("{\"before\":" + array + ",\"big\":" + object + "}")
                                  << QByteArray("big") << false;
    QTest::newRow("first element") << QByteArray::fromStdString("{\"big\":[" + array + "," + object + "]}")
                                   << QByteArray("big") << true;
}

void TestQzJsonBlocks::largeContainersReadBackWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, path);
    QFETCH(bool, inArray);
    qz_json_value *root = qz_json_parse_string(text.constData());
    QVERIFY(root);
    QCOMPARE(compact(root), text);
    qz_json_value *big =
        path.isEmpty() ? root : qz_json_object_dotget_value(qz_json_value_get_object(root), path.constData());
    if (inArray)
        big = qz_json_array_get_value(qz_json_value_get_array(big), 0);
    qz_json_object *o = qz_json_value_get_object(big);
    qz_json_array *a = qz_json_value_get_array(big);
    QVERIFY(o || a);
    qz_json_value *last = o ? qz_json_object_get_value_at(o, 2999) : qz_json_array_get_value(a, 2999);
    QVERIFY(qz_json_value_get_parent(last) == big);
    QCOMPARE(qz_json_value_index_of(big, last), 2999);
    if (o) {
        QCOMPARE(qz_json_object_get_number(o, "k2999"), 2999.0);
        QCOMPARE(qz_json_value_get_name(last), "k2999");
        QCOMPARE(qz_json_object_set_number(o, "k3000", 3000), 0);
        QCOMPARE(qz_json_object_remove(o, "k0"), 0);
        QCOMPARE(qz_json_object_get_name(o, 0), "k3000");
        QCOMPARE(qz_json_object_get_count(o), size_t(3000));
    } else {
        QCOMPARE(qz_json_array_append_number(a, 3000), 0);
        QCOMPARE(qz_json_array_remove(a, 0), 0);
        QCOMPARE(qz_json_array_get_number(a, 2999), 3000.0);
        QCOMPARE(qz_json_value_index_of(big, last), 2998);
    }
    qz_json_value_free(root);
}

void TestQzJsonBlocks::freedOnOtherThreads()
{
    const int members = 4000;
    const int threads = 4;
    const std::string doc = membersDocument(members);
    for (int round = 0; round < 5; ++round) {
        qz_json_value *root = qz_json_parse_string(doc.c_str());
        QVERIFY(root);
        qz_json_object *o = qz_json_value_get_object(root);
        // Every other member goes to a worker; the rest stays in the tree,
        // which the main thread frees while the workers print and free theirs.
        std::vector<std::vector<std::pair<int, qz_json_value *>>> work(threads);
        for (int i = 0; i < members; i += 2) {
            qz_json_value *value = qz_json_object_detach(o, ("m" + std::to_string(i)).c_str());
            QVERIFY(value);
            work[size_t(i / 2 % threads)].push_back({i, value});
        }
        std::vector<int> mismatches(threads, 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (auto &item : work[size_t(t)]) {
                    char *text = qz_json_serialize_to_string(item.second);
                    if (!text || memberText(item.first) != text)
                        ++mismatches[size_t(t)];
                    qz_json_free_serialized_string(text);
                    qz_json_value_free(item.second);
                }
            });
        }
        QCOMPARE(qz_json_object_get_count(o), size_t(members / 2));
        QCOMPARE(compact(qz_json_object_get_value(o, "m1")), QByteArray(memberText(1).c_str()));
        qz_json_value_free(root);
        for (std::thread &worker : workers)
            worker.join();
        for (int t = 0; t < threads; ++t)
            QCOMPARE(mismatches[size_t(t)], 0);
    }
}

QTEST_GUILESS_MAIN(TestQzJsonBlocks)
#include "tst_qz_json_blocks.moc"
