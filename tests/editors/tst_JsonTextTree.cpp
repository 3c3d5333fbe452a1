// The JSON reader over stored bytes: it accepts what the JSON library
// accepts, keeps every value's text, and compares values by what they mean.
#include "JsonTextTree.h"
#include "OrvaneTestMain.h"

#include "qz_json.h"

// Checks JsonTextTree by parsing short texts and looking at what the tree reports. Qt Test pairs
// each slot ending in _data with the slot of the same name and runs the latter once per row, with
// a fresh tree each time. The first pair also parses with the JSON library and compares verdicts;
// the second parses two texts and compares their root values. The last test walks one tree by the
// integer node numbers that root() and child() return.
class TestJsonTextTree : public QObject
{
    Q_OBJECT

private slots:
    // What the reader accepts is what the JSON library accepts, except for
    // numbers beyond the range of a double, which it keeps as text.
    void jsonReader_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("asLibrary");

        // The asLibrary default makes agreement with the library the normal case; a row passes
        // false to leave the library's verdict unchecked.
        auto row = [](const char *name, const QByteArray &text, bool accepted, bool asLibrary = true) {
            QTest::newRow(name) << text << accepted << asLibrary;
        };
        row("trailing commas", "[1,2,]", true);
        row("trailing comma in object", R"({"a":1,})", true);
        row("duplicate names", R"({"a":1,"a":2})", false);
        row("leading zero", "01", false);
        row("negative leading zero", "-01", false);
        row("zero exponent", "0e5", false);
        row("hexadecimal", "0x10", false);
        row("negative hexadecimal", "-0x1", false);
        row("hexadecimal fraction", "0x.8", false);
        row("zero before x", "[0x]", false);
        // Text after a complete value is ignored, so this reads as 1 with x left over. The zero
        // rows above get no such leniency: 01 is rejected, not read as 0 followed by 1.
        row("digit before x", "1x", true);
        row("fraction", "-0.5", true);
        row("no fraction digits", "1.", true);
        row("no integer digits", "-.5", true);
        row("minus alone", "-", false);
        row("integer", "L-5", true);
        row("hexadecimal integer", "L0x1F", true);
        row("integer beyond 64 bits", "L99999999999999999999", false);
        row("integer without digits", "Lx", false);
        row("surrogate pair", R"("\ud83d\ude00")", true);
        row("lone high surrogate", R"("\ud83d")", false);
        row("unknown escape", R"("\q")", false);
        // An ordinary literal puts a real tab byte in the string; in a raw literal, \t would reach
        // the reader as a valid escape.
        row("raw control byte", "\"a\tb\"", false);
        row("missing colon", R"({"a" 1})", false);
        row("missing comma", "[1 2]", false);
        row("cut word", "tru", false);
        row("byte-order mark", "\xEF\xBB\xBF{}", true);
        row("text after the value", R"({"a":1} trailing)", true);
        row("empty", "", false);
        row("white space only", " \n", false);
        // These two rows pin the limit from both sides: 2048 nested arrays pass and 2049 fail.
        row("deepest nesting", QByteArray(2048, '[') + QByteArray(2048, ']'), true);
        row("nested too deep", QByteArray(2049, '[') + QByteArray(2049, ']'), false);
        row("unclosed object", R"({"a":1)", false);
        row("beyond a double", "[1e400]", true, false);
    }

    void jsonReader()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        QFETCH(bool, asLibrary);
        JsonTextTree tree;
        QCOMPARE(tree.parse(text), accepted);
        // A rejected text must leave the tree empty, with no partly built nodes.
        QCOMPARE(tree.isEmpty(), !accepted);
        qz_json_value *parsed = qz_json_parse_string(text.constData());
        if (asLibrary)
            QCOMPARE(parsed != nullptr, accepted);
        qz_json_value_free(parsed);
    }

    void sameValue_data()
    {
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");
        QTest::addColumn<bool>("same");

        QTest::newRow("1.0 and 1") << QByteArray("1.0") << QByteArray("1") << true;
        QTest::newRow("exponent") << QByteArray("1e2") << QByteArray("100.00") << true;
        QTest::newRow("small exponent") << QByteArray("0.05") << QByteArray("5E-2") << true;
        QTest::newRow("minus zero") << QByteArray("-0.0") << QByteArray("0") << true;
        // Both texts round to the same double, so telling them apart requires comparing decimal
        // digits. The next row does the same for large integers.
        QTest::newRow("a double apart") << QByteArray("0.1") << QByteArray("0.10000000000000001") << false;
        QTest::newRow("twenty digits") << QByteArray("12345678901234567890") << QByteArray("12345678901234567891")
                                       << false;
        QTest::newRow("sign") << QByteArray("-1") << QByteArray("1") << false;
        // The L prefix marks an integer whose base follows its leading digits: 020 is octal, 2 * 8
        // = 16.
        QTest::newRow("integer bases") << QByteArray("L16") << QByteArray("L020") << true;
        QTest::newRow("integer and number") << QByteArray("L5") << QByteArray("5") << false;
        QTest::newRow("escape") << QByteArray(R"("\u00e9\n")") << QByteArray("\"\xc3\xa9\\n\"") << true;
        // The strings differ only after the decoded zero byte, so a comparison that stopped there
        // would wrongly find them equal.
        QTest::newRow("zero byte in a string") << QByteArray(R"("a\u0000b")") << QByteArray(R"("a\u0000c")") << false;
        QTest::newRow("member order") << QByteArray(R"({"a":1,"b":[true,null]})")
                                      << QByteArray(R"({ "b" : [ true , null ], "a" : 1 })") << true;
        QTest::newRow("element order") << QByteArray("[1,2]") << QByteArray("[2,1]") << false;
        QTest::newRow("member missing") << QByteArray(R"({"a":1})") << QByteArray(R"({"b":1})") << false;
        QTest::newRow("text and boolean") << QByteArray(R"("true")") << QByteArray("true") << false;
        QTest::newRow("true and false") << QByteArray("true") << QByteArray("false") << false;
        QByteArray wide = "{";
        QByteArray reversed = "{";
        for (int i = 0; i < 40; ++i) {
            // Each member ends in a comma, so the finished object has one before its brace, which
            // the reader accepts.
            wide += QStringLiteral("\"m%1\":%1,").arg(i).toUtf8();
            reversed += QStringLiteral("\"m%1\":%1,").arg(39 - i).toUtf8();
        }
        QTest::newRow("many members in another order") << wide + "}" << reversed + "}" << true;
        QByteArray changed = reversed + "}";
        // The quotes around m0 keep m10, m20 and m30 from matching, so only the last member of the
        // reversed object changes.
        changed.replace("\"m0\":0", "\"m0\":1");
        QTest::newRow("many members, one differs") << wide + "}" << changed << false;
    }

    void sameValue()
    {
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);
        QFETCH(bool, same);
        JsonTextTree left;
        JsonTextTree right;
        QVERIFY(left.parse(a));
        QVERIFY(right.parse(b));
        QCOMPARE(left.sameValue(left.root(), right, right.root()), same);
        // Swapping the sides checks that the comparison is symmetric.
        QCOMPARE(right.sameValue(right.root(), left, left.root()), same);
        // Equal values must hash alike, even when written differently, such as 1e2 and 100.00.
        // Unequal values may collide, so their hashes are not compared.
        if (same)
            QCOMPARE(left.hash(left.root()), right.hash(right.root()));
    }

    void texts()
    {
        JsonTextTree tree;
        QVERIFY(
            tree.parse("{ \"n\" : 12345678901234567890.50 , \"s\" : \"a\\u0000b\" , \"o\" : { \"x\" : [ 1 , 2 ] } }"));
        const int root = tree.root();
        QCOMPARE(tree.type(root), JsonTextTree::Object);
        QCOMPARE(tree.childCount(root), 3);
        const int n = tree.child(root, 0);
        const int s = tree.child(root, 1);
        const int o = tree.child(root, 2);
        // A member's name is read from its value node; names are not counted as children.
        QCOMPARE(tree.memberName(n), QByteArray("n"));
        QCOMPARE(tree.type(n), JsonTextTree::Number);
        QCOMPARE(tree.text(n), QByteArray("12345678901234567890.50"));
        QCOMPARE(tree.text(s), QByteArray("\"a\\u0000b\""));
        // The explicit length is needed because a QByteArray built from the bare literal would end
        // at the zero byte.
        QCOMPARE(tree.decodedString(s), QByteArray("a\0b", 3));
        // The stored text keeps inner spacing but not the spaces around the value; compactText
        // drops the inner spacing too, and leaves escapes as written.
        QCOMPARE(tree.text(o), QByteArray("{ \"x\" : [ 1 , 2 ] }"));
        QCOMPARE(tree.compactText(o), QByteArray("{\"x\":[1,2]}"));
        QCOMPARE(tree.compactText(s), QByteArray("\"a\\u0000b\""));
        QVERIFY(tree.isContainer(o));
        QCOMPARE(tree.childCount(tree.child(o, 0)), 2);
    }
};

ORVANE_TEST_MAIN(TestJsonTextTree)
#include "tst_JsonTextTree.moc"
