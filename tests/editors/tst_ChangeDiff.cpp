// The comparison of two stored values: JSON member by member (paths, array
// alignment, exact number texts, secrets), text line by line, binary values
// by size, SHA-1 and duration; the marks of changed characters and the edit
// script they all rest on.
#include "ChangeDiff.h"
#include "GeneralAttributeModel.h"
#include "OrvaneTestMain.h"

#include "qz_json.h"

#include <QRandomGenerator>

namespace {

// A null QByteArray: the field did not exist.
const QByteArray kAbsent;

// One row as "<kind> <path> | <before> | <after>", kind one of = + - ~.
QString rowText(const ChangeRow &row)
{
    // Indexed by the numeric value of ChangeKind, so the four characters must stand in the order
    // of its enumerators: Unchanged, Added, Removed, Changed. A reordered enumeration would turn
    // every expected row wrong.
    static const char kinds[] = { '=', '+', '-', '~' };
    // One call with all four texts fills the placeholders in a single pass. With chained calls, a
    // "%1" inside a path or a value would be taken for a placeholder.
    return QStringLiteral("%1 %2 | %3 | %4")
        .arg(QString(QLatin1Char(kinds[static_cast<int>(row.kind)])), row.path, row.before, row.after);
}

// Keeps the order of diff.rows, so a comparison with an expected list checks the order of the rows
// as well as their content.
QStringList rowTexts(const ChangeDiff &diff)
{
    QStringList texts;
    for (const ChangeRow &row : diff.rows)
        texts << rowText(row);
    return texts;
}

// The data tables carry the paths as a list, while the options take a set; duplicates collapse
// here.
QSet<QByteArray> secrets(const QList<QByteArray> &paths)
{
    return QSet<QByteArray>(paths.begin(), paths.end());
}

// The length of a longest common subsequence, by dynamic programming.
int lcsLength(const QVector<int> &a, const QVector<int> &b)
{
    // One extra cell at index 0 stands for the empty prefix of b. It is never written, so it stays
    // 0 in both rows.
    QVector<int> previous(b.size() + 1, 0);
    QVector<int> current(b.size() + 1, 0);
    // After pass i, current[j] is the answer for the first i elements of a and the first j of b.
    // For a = 1,2,3 and b = 2,3,1 the rows are 0,0,0,1, then 0,1,1,1, then 0,1,2,2, which gives 2.
    for (int i = 1; i <= a.size(); ++i) {
        for (int j = 1; j <= b.size(); ++j)
            current[j] = a.at(i - 1) == b.at(j - 1) ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        // The finished row becomes the one to read from. The stale values left in current do no
        // harm, since each cell from 1 on is overwritten before it is read.
        std::swap(previous, current);
    }
    // The last finished row is in previous because of the swap. With an empty a the loop never ran
    // and this is the initial 0.
    return previous[b.size()];
}

// The elements the script keeps, after checking that both sides keep the same
// sequence; -1 when they differ.
int keptCount(const QVector<int> &a, const QVector<int> &b, const QVector<bool> &removed, const QVector<bool> &added)
{
    // The flags are read by the indexes of a and b, so each flag vector must be as long as its
    // sequence; editScript() checks that before it calls this.
    QVector<int> keptA;
    QVector<int> keptB;
    for (int i = 0; i < a.size(); ++i) {
        if (!removed.at(i))
            keptA << a.at(i);
    }
    for (int j = 0; j < b.size(); ++j) {
        if (!added.at(j))
            keptB << b.at(j);
    }
    // Two empty kept sequences are equal and give 0, a valid count, which is why the failure value
    // is negative.
    return keptA == keptB ? keptA.size() : -1;
}

// Values run from 0 to alphabet - 1, as the upper bound is exclusive. A small alphabet gives many
// repeated ids and so many competing alignments. Size 0 draws nothing from the generator.
QVector<int> randomIds(QRandomGenerator &random, int size, int alphabet)
{
    QVector<int> ids(size);
    for (int &id : ids)
        id = static_cast<int>(random.bounded(alphabet));
    return ids;
}

} // namespace

// QTest keeps the column values by meta type, so the enumeration has to be declared before
// addColumn and QFETCH use it. The macro specialises a Qt template and must stand outside the
// unnamed namespace.
Q_DECLARE_METATYPE(ChangeForm)

class TestChangeDiff : public QObject
{
    Q_OBJECT

private slots:
    // Each row here is one run of compare(). The values of a row are streamed in the order of the
    // columns, and compare() fetches them by column name and exact type.
    void compare_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QList<QByteArray>>("secretPaths");
        QTest::addColumn<ChangeForm>("form");
        // The form the result reports, which can differ from the one asked for: Auto has to settle
        // on a form, and Json falls back to Text when the value does not parse.
        QTest::addColumn<ChangeForm>("shownAs");
        QTest::addColumn<QStringList>("rows");

        const QList<QByteArray> none;
        const ChangeForm json = ChangeForm::Json;
        const ChangeForm text = ChangeForm::Text;
        const ChangeForm binary = ChangeForm::Binary;
        const ChangeForm automatic = ChangeForm::Auto;

        // A member that exists on one side only is still followed down to its leaves: the row is
        // b.c, not b.
        QTest::newRow("create") << kAbsent << QByteArray(R"({"a":1,"b":{"c":"x"}})") << none << automatic << json
                                << QStringList { "+ a |  | 1", R"(+ b.c |  | "x")" };
        // An empty container has no leaves to list, so it gets a row of its own.
        QTest::newRow("delete") << QByteArray(R"({"a":1,"e":[]})") << kAbsent << none << automatic << json
                                << QStringList { "- a | 1 | ", "- e | [] | " };
        QTest::newRow("unchanged") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})") << none << automatic << json
                                   << QStringList { "= a | 1 | 1" };
        QTest::newRow("members added, removed, changed")
            << QByteArray(R"({"a":1,"b":2,"c":3})") << QByteArray(R"({"a":1,"c":4,"d":5})") << none << automatic << json
            << QStringList { "= a | 1 | 1", "- b | 2 | ", "~ c | 3 | 4", "+ d |  | 5" };
        QTest::newRow("nested paths") << QByteArray(R"({"g":{"x":"on","y":{"z":1}}})")
                                      << QByteArray(R"({"g":{"x":"off","y":{"z":1,"w":true}}})") << none << automatic
                                      << json
                                      << QStringList { R"(~ g.x | "on" | "off")", "= g.y.z | 1 | 1",
                                             "+ g.y.w |  | true" };
        // The rows follow the member order of the later value: b comes first although a was first
        // before.
        QTest::newRow("member order and layout only")
            << QByteArray(R"({"a":1,"b":2})") << QByteArray("{\n    \"b\": 2,\n    \"a\": 1\n}") << none << automatic
            << json << QStringList { "= b | 2 | 2", "= a | 1 | 1" };
        // Elements are aligned by content, not by index. The 3 that was at index 2 is matched with
        // the 3 now at index 3, so only the 9 counts as added, and matched elements carry their
        // new index.
        QTest::newRow("array insertion in the middle")
            << QByteArray(R"({"l":[1,2,3,4]})") << QByteArray(R"({"l":[1,2,9,3,4]})") << none << automatic << json
            << QStringList { "= l[0] | 1 | 1", "= l[1] | 2 | 2", "+ l[2] |  | 9", "= l[3] | 3 | 3", "= l[4] | 4 | 4" };
        // A removed element carries its old index and a kept one its new index, so the path [1]
        // appears twice here: "y" was there before, "z" is there now.
        QTest::newRow("array removal") << QByteArray(R"(["x","y","z"])") << QByteArray(R"(["x","z"])") << none
                                       << automatic << json
                                       << QStringList { R"(= [0] | "x" | "x")", R"(- [1] | "y" | )",
                                              R"(= [1] | "z" | "z")" };
        // The unequal elements between two matched neighbours are paired and compared member by
        // member, so b inside the changed object still shows as unchanged.
        QTest::newRow("array element changed in place")
            << QByteArray(R"([{"a":1},{"a":2,"b":0},{"a":3}])") << QByteArray(R"([{"a":1},{"a":5,"b":0},{"a":3}])")
            << none << automatic << json
            << QStringList { "= [0].a | 1 | 1", "~ [1].a | 2 | 5", "= [1].b | 0 | 0", "= [2].a | 3 | 3" };
        // The equal object {"f":"a"} anchors the alignment. What precedes it is an addition, and
        // the two unequal objects after it form a pair. Pairing by index alone would report two
        // changes and an addition.
        QTest::newRow("element inserted before a changed one")
            << QByteArray(R"({"c":[{"f":"a"},{"f":"b"}]})") << QByteArray(R"({"c":[{"f":"n"},{"f":"a"},{"f":"B"}]})")
            << none << automatic << json
            << QStringList { R"(+ c[0].f |  | "n")", R"(= c[1].f | "a" | "a")", R"(~ c[2].f | "b" | "B")" };
        // A change of type gives a single row with both whole values, without descending into the
        // new object. An empty object and an empty array differ too.
        QTest::newRow("type changed") << QByteArray(R"({"a":"x","e":{}})") << QByteArray(R"({"a":{"b":1},"e":[]})")
                                      << none << automatic << json
                                      << QStringList { R"(~ a | "x" | {"b":1})", "~ e | {} | []" };
        // White space between tokens is dropped, but the space inside the string "x y" has to
        // survive.
        QTest::newRow("container shown compact")
            << QByteArray("{\"a\": [1, \"x y\"]}") << QByteArray("{\"a\": \"s\"}") << none << automatic << json
            << QStringList { R"(~ a | [1,"x y"] | "s")" };
        // The top-level value has an empty path, hence the two spaces after the mark.
        QTest::newRow("whole value a number")
            << QByteArray("5") << QByteArray("6") << none << automatic << json << QStringList { "~  | 5 | 6" };
        // Each pair rounds to the same double, so a comparison through double would call both
        // members unchanged.
        QTest::newRow("more digits than a double holds")
            << QByteArray(R"({"n":12345678901234567890,"f":0.1})")
            << QByteArray(R"({"n":12345678901234567891,"f":0.10000000000000001})") << none << automatic << json
            << QStringList { "~ n | 12345678901234567890 | 12345678901234567891", "~ f | 0.1 | 0.10000000000000001" };
        // Equality goes by numeric value while each side shows its stored text. 1e400 is beyond
        // the range of a double, and 10e399 is the same number written differently.
        QTest::newRow("equal numbers keep their texts")
            << QByteArray(R"({"a":1.0,"b":1e2,"c":-0,"d":1e400})") << QByteArray(R"({"a":1,"b":100,"c":0,"d":10e399})")
            << none << automatic << json
            << QStringList { "= a | 1.0 | 1", "= b | 1e2 | 100", "= c | -0 | 0", "= d | 1e400 | 10e399" };
        // L0x10 is 16 in hexadecimal and equals L16, whereas L5 and a plain 5 are of different
        // types and count as a change.
        QTest::newRow("integers") << QByteArray(R"({"i":L16,"j":L5})") << QByteArray(R"({"i":L0x10,"j":5})") << none
                                  << automatic << json << QStringList { "= i | L16 | L0x10", "~ j | L5 | 5" };
        QTest::newRow("escapes") << QByteArray(R"({"s":"A/"})") << QByteArray(R"({"s":"\u0041\/"})") << none
                                 << automatic << json << QStringList { R"(= s | "A/" | "\u0041\/")" };
        // The strings differ only after the zero byte; a comparison of C strings would stop there
        // and find them equal.
        QTest::newRow("zero bytes in a string")
            << QByteArray(R"({"s":"a\u0000b"})") << QByteArray(R"({"s":"a\u0000c"})") << none << automatic << json
            << QStringList { R"(~ s | "a\u0000b" | "a\u0000c")" };
        // The byte FF can't occur in UTF-8, so it is spelled out in the path instead of being lost
        // in a replacement character.
        QTest::newRow("name not UTF-8") << QByteArray("{\"a\xff\":1}") << QByteArray("{\"a\xff\":2}") << none
                                        << automatic << json << QStringList { R"(~ a\xFF | 1 | 2)" };
        // U+2028, U+0085 and the DEL character are written as escapes, which keeps a row on one
        // line and makes them visible.
        QTest::newRow("line breaks in a value")
            << QByteArray("{\"a\":\"x\xe2\x80\xa8y\xc2\x85z\x7f\"}") << QByteArray("{\"a\":\"xy\"}") << none
            << automatic << json << QStringList { "~ a | \"x\\u2028y\\u0085z\\x7F\" | \"xy\"" };
        // The first value holds two of the three bytes of a character and is shown byte by byte;
        // the second is complete and is shown as the character.
        QTest::newRow("value not UTF-8") << QByteArray("{\"a\":\"\xe4\xb8\"}") << QByteArray("{\"a\":\"\xe4\xb8\xad\"}")
                                         << none << automatic << json
                                         << QStringList { "~ a | \"\\xE4\\xB8\" | \"中\"" };
        // Such names are quoted in brackets. Otherwise "a.b" would read as member b of a, and an
        // empty name would leave nothing to see.
        QTest::newRow("names that read as more than one")
            << QByteArray("{\"a.b\":1,\"\":2,\"q\\\"\":{\"x\":3}}")
            << QByteArray("{\"a.b\":9,\"\":2,\"q\\\"\":{\"x\":4}}") << none << automatic << json
            << QStringList { R"(~ ["a.b"] | 1 | 9)", R"(= [""] | 2 | 2)", "~ [\"q\\\"\"].x | 3 | 4" };
        // The kind still tells that the secret changed, while both texts are masked.
        QTest::newRow("secret changed") << QByteArray(R"({"user":"a","password":"old-Secret"})")
                                        << QByteArray(R"({"user":"a","password":"new-Secret"})")
                                        << QList<QByteArray> { "password" } << automatic << json
                                        << QStringList { R"(= user | "a" | "a")", "~ password | ****** | ******" };
        // An unchanged secret is masked as well, and the side where it did not exist stays empty
        // rather than masked.
        QTest::newRow("secret unchanged, added, removed")
            << QByteArray(R"({"p":"s1-Secret","q":"s2-Secret"})") << QByteArray(R"({"p":"s1-Secret","r":"s3-Secret"})")
            << QList<QByteArray> { "p", "q", "r" } << automatic << json
            << QStringList { "= p | ****** | ******", "- q | ****** | ", "+ r |  | ******" };
        // A secret path may name a member inside a group or a whole container. The container k
        // becomes one masked row, because rows for its elements would show its content.
        QTest::newRow("secret group and nested secret")
            << QByteArray(R"({"g":{"pin":"1234-Secret","x":1},"k":{"a":["Secret"]}})")
            << QByteArray(R"({"g":{"pin":"9999-Secret","x":1},"k":{"a":["Secret",2]}})")
            << QList<QByteArray> { "g.pin", "k" } << automatic << json
            << QStringList { "~ g.pin | ****** | ******", "= g.x | 1 | 1", "~ k | ****** | ******" };
        // A secret path is matched from the top of the value: "p" does not cover the member whose
        // path is [0].p.
        QTest::newRow("secret path not under an array")
            << QByteArray(R"([{"p":"a"}])") << QByteArray(R"([{"p":"b"}])") << QList<QByteArray> { "p" } << automatic
            << json << QStringList { R"(~ [0].p | "a" | "b")" };
        // Without JSON there are no paths to find the secret by, so the entire value becomes one
        // masked row instead of a list of lines.
        QTest::newRow("secrets in a value that is not JSON")
            << QByteArray("password=old-Secret") << QByteArray("password=new-Secret")
            << QList<QByteArray> { "password" } << automatic << text << QStringList { "~  | ****** | ******" };

        // The path holds line numbers: one number when both sides agree, "3 → 2" when the line
        // shifted, and an arrow with one side blank when the line exists on one side only. A moved
        // line is a removal and an addition.
        QTest::newRow("text: moved and inserted lines")
            << QByteArray("a\nb\nc\nd\n") << QByteArray("a\nc\nd\nb\nx\n") << none << automatic << text
            << QStringList { "= 1 | a | a", "- 2 → | b | ", "= 3 → 2 | c | c", "= 4 → 3 | d | d", "+ → 4 |  | b",
                   "+ → 5 |  | x" };
        // Between the kept lines, two removed lines meet three added ones. They pair up in order,
        // and the third added line is left over.
        QTest::newRow("text: changed lines pair up")
            << QByteArray("<a>\n <b x=\"1\"/>\n <c/>\n</a>") << QByteArray("<a>\n <b x=\"2\"/>\n <d/>\n <e/>\n</a>")
            << none << automatic << text
            << QStringList { "= 1 | <a> | <a>", "~ 2 |  <b x=\"1\"/> |  <b x=\"2\"/>", "~ 3 |  <c/> |  <d/>",
                   "+ → 4 |  |  <e/>", "= 4 → 5 | </a> | </a>" };
        QTest::newRow("text: line endings")
            << QByteArray("a\r\nb\r\nc\n") << QByteArray("a\nb\r\nc") << none << automatic << text
            << QStringList { "~ 1 | a\\x0D\\x0A | a\\x0A", "= 2 | b | b", "~ 3 | c\\x0A | c" };
        QTest::newRow("text: created") << kAbsent << QByteArray("x\ny") << none << automatic << text
                                       << QStringList { "+ → 1 |  | x", "+ → 2 |  | y" };
        // JSON on one side only means both are compared as text. The first lines differ in more
        // than their ending, so the ending isn't spelled out.
        QTest::newRow("text: JSON against text")
            << QByteArray(R"({"children":[]})") << QByteArray("<include>\r\n</include>") << none << automatic << text
            << QStringList { R"(~ 1 | {"children":[]} | <include>)", "+ → 2 |  | </include>" };
        QTest::newRow("text asked for") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":2})") << none << text << text
                                        << QStringList { R"(~ 1 | {"a":1} | {"a":2})" };
        QTest::newRow("JSON asked for, not JSON")
            << QByteArray("k=v") << QByteArray("k=w") << none << json << text << QStringList { "~ 1 | k=v | k=w" };

        // The length is passed explicitly, because a QByteArray made from the literal alone would
        // end at the first zero byte and be empty.
        QTest::newRow("binary with zero bytes")
            << QByteArray("\x00\x01\x02\x03", 4) << QByteArray("\x00\x01\x02\x03\x04\x05", 6) << none << automatic
            << binary
            << QStringList { "~ size | 4 bytes | 6 bytes",
                   "~ SHA-1 | a02a05b025b928c039cf1ae7e8ee04e7c190c0db | 868460d98d09d8bbb93d7b6cdd15cc7fbec676b9",
                   "~ duration | 2 samples | 3 samples" };
        // With equal sizes and durations, the hash is the row that reveals the change.
        QTest::newRow("binary same size")
            << QByteArray("\x00\x01\x02\x03", 4) << QByteArray("\x00\x01\x02\x04", 4) << none << binary << binary
            << QStringList { "= size | 4 bytes | 4 bytes",
                   "~ SHA-1 | a02a05b025b928c039cf1ae7e8ee04e7c190c0db | "
                   "6e36a9bfacf6c4637d64042b11cb78bfddaf8bf3",
                   "= duration | 2 samples | 2 samples" };
        QTest::newRow("binary deleted") << QByteArray("\x00\x01\x02\x03", 4) << kAbsent << none << automatic << binary
                                        << QStringList { "- size | 4 bytes | ",
                                               "- SHA-1 | a02a05b025b928c039cf1ae7e8ee04e7c190c0db | ",
                                               "- duration | 2 samples | " };
        // With nothing to inspect on either side, Auto reports Json and there are no rows.
        QTest::newRow("nothing before or after") << kAbsent << kAbsent << none << automatic << json << QStringList();
    }

    void compare()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QList<QByteArray>, secretPaths);
        QFETCH(ChangeForm, form);
        QFETCH(ChangeForm, shownAs);
        QFETCH(QStringList, rows);

        ChangeDiffOptions options;
        options.form = form;
        options.secretPaths = secrets(secretPaths);
        options.describeBinary
            = [](const QByteArray &bytes) { return QStringLiteral("%1 samples").arg(bytes.size() / 2); };
        const ChangeDiff diff = compareStoredValues(before, after, options);
        QCOMPARE(rowTexts(diff), rows);
        QCOMPARE(diff.form, shownAs);
        QCOMPARE(diff.beforeExists, !before.isNull());
        QCOMPARE(diff.afterExists, !after.isNull());
        // QByteArray's == treats a null array and an empty one as equal, so a field that did not
        // exist must be told from an empty one through isNull().
        QCOMPARE(diff.sameBytes, before.isNull() == after.isNull() && before == after);

        // The totals are counted again from the rows, each comparison adding 0 or 1, so the counts
        // of the result can't drift from what it lists.
        ChangeCounts counts;
        for (const ChangeRow &row : diff.rows) {
            counts.added += row.kind == ChangeKind::Added;
            counts.removed += row.kind == ChangeKind::Removed;
            counts.changed += row.kind == ChangeKind::Changed;
            counts.unchanged += row.kind == ChangeKind::Unchanged;
            // A side that does not exist must have no text. The reverse isn't required: an
            // existing side may be an empty line.
            QVERIFY(row.hasBefore() || row.before.isEmpty());
            QVERIFY(row.hasAfter() || row.after.isEmpty());
        }
        QCOMPARE(diff.counts.added, counts.added);
        QCOMPARE(diff.counts.removed, counts.removed);
        QCOMPARE(diff.counts.changed, counts.changed);
        QCOMPARE(diff.counts.unchanged, counts.unchanged);

        // A secret's value (every one here holds "Secret") is in no text of any row.
        for (const ChangeRow &row : diff.rows) {
            for (const QString &text : { row.path, row.before, row.after })
                QVERIFY2(!text.contains(QLatin1String("Secret")), qPrintable(text));
        }
    }

    void summary_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // String literals streamed into a row are stored as QString, which is why this column has
        // that type.
        QTest::addColumn<QString>("summary");

        QTest::newRow("created") << kAbsent << QByteArray(R"({"a":1})")
                                 << "Created. Members: 1 added, 0 removed, 0 changed, 0 unchanged.";
        QTest::newRow("deleted") << QByteArray("a\nb") << kAbsent
                                 << "Deleted. Lines: 0 added, 2 removed, 0 changed, 0 unchanged.";
        QTest::newRow("changed") << QByteArray(R"({"a":1,"b":2})") << QByteArray(R"({"a":2,"b":2,"c":3})")
                                 << "Changed. Members: 1 added, 0 removed, 1 changed, 1 unchanged.";
        QTest::newRow("same bytes") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})")
                                    << "Unchanged. Members: 0 added, 0 removed, 0 changed, 1 unchanged.";
        // The counts alone can't tell this case from "same bytes", as nothing is added, removed or
        // changed in either; the differing bytes choose the other sentence.
        QTest::newRow("layout only")
            << QByteArray(R"({"a":1,"b":2})") << QByteArray("{\"b\": 2, \"a\": 1}")
            << "Only the layout changed (white space, member order or escapes). Members: 0 added, 0 removed, 0 "
               "changed, 2 unchanged.";
        // No describeBinary is set here, so there is no duration row: the size is unchanged and
        // the hash is changed.
        QTest::newRow("binary") << QByteArray("\x00\x01", 2) << QByteArray("\x00\x02", 2)
                                << "Changed. Binary: 0 added, 0 removed, 1 changed, 1 unchanged.";
        QTest::newRow("nothing") << kAbsent << kAbsent << "Nothing stored before or after.";
    }

    void summary()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, summary);
        QCOMPARE(changeSummary(compareStoredValues(before, after)), summary);
    }

    // Asking for JSON on a value that isn't JSON falls back to text without failing; the note
    // tells the reader why, and the summary has to end with it.
    void notJsonWhenAsked()
    {
        ChangeDiffOptions options;
        options.form = ChangeForm::Json;
        const ChangeDiff diff = compareStoredValues("k=v", "k=w", options);
        QCOMPARE(diff.note, QStringLiteral("The value is not JSON."));
        QVERIFY(changeSummary(diff).endsWith(QLatin1String("The value is not JSON.")));
    }

    // The characters of a changed pair that differ, as marks of each side.
    void marks_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // An insertion marks only the later side and a removal only the earlier one, so either
        // list may be empty.
        QTest::addColumn<QList<int>>("beforeMarks"); // start, length, start, length, ...
        QTest::addColumn<QList<int>>("afterMarks");

        // The digit is the seventh character, so its mark starts at 6 and has length 1.
        QTest::newRow("one character") << R"(<b x="1"/>)"
                                       << R"(<b x="2"/>)" << QList<int> { 6, 1 } << QList<int> { 6, 1 };
        QTest::newRow("insertion") << "abc"
                                   << "abXc" << QList<int>() << QList<int> { 2, 1 };
        QTest::newRow("removal at the start") << "Xabc"
                                              << "abc" << QList<int> { 0, 1 } << QList<int>();
        // The five equal characters between the changes are enough to keep two separate marks.
        QTest::newRow("two apart") << "a1bbbbb2a"
                                   << "a3bbbbb4a" << QList<int> { 1, 1, 7, 1 } << QList<int> { 1, 1, 7, 1 };
        // The single equal b between two changes is swallowed: one mark covers positions 1 to 3,
        // as marks around every lone match would be hard to read.
        QTest::newRow("a short run between joins") << "a1b2a"
                                                   << "a3b4a" << QList<int> { 1, 3 } << QList<int> { 1, 3 };
        QTest::newRow("everything") << "abc"
                                    << "xyz" << QList<int> { 0, 3 } << QList<int> { 0, 3 };
        QTest::newRow("equal") << "same"
                               << "same" << QList<int>() << QList<int>();
    }

    void marks()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QList<int>, beforeMarks);
        QFETCH(QList<int>, afterMarks);
        // Flattens the marks to start, length pairs, the same shape as the expected columns.
        auto flat = [](const QVector<ChangeMark> &marks) {
            QList<int> values;
            for (const ChangeMark &mark : marks)
                values << mark.start << mark.length;
            return values;
        };
        QVector<ChangeMark> a;
        QVector<ChangeMark> b;
        markChangedCharacters(before, after, &a, &b);
        QCOMPARE(flat(a), beforeMarks);
        QCOMPARE(flat(b), afterMarks);
    }

    // Long values: the marks of a changed row lie inside its texts, the common
    // start and end stay unmarked.
    void marksOfLongValues()
    {
        // The texts have 60001 and 60002 characters, and just one and two of them lie between the
        // common start and end.
        const QString head(30000, QLatin1Char('a'));
        const QString before = head + QStringLiteral("1") + head;
        const QString after = head + QStringLiteral("22") + head;
        QVector<ChangeMark> a;
        QVector<ChangeMark> b;
        markChangedCharacters(before, after, &a, &b);
        QCOMPARE(a, QVector<ChangeMark>({ ChangeMark { 30000, 1 } }));
        QCOMPARE(b, QVector<ChangeMark>({ ChangeMark { 30000, 2 } }));

        // The text starts with "ab" and its shifted copy with "b", and the copy ends in an x that
        // the noise can't contain. So there is no common start or end to strip, and the whole text
        // has to be compared.
        QString noise = QStringLiteral("ab");
        // A fixed seed makes the same text on every run.
        QRandomGenerator random(7);
        for (int i = 2; i < 20000; ++i)
            noise += QChar(QLatin1Char(static_cast<char>('a' + random.bounded(4))));
        // The vectors still hold the marks of the first call, so the function must replace their
        // content, not append to it. The expected result is one mark over each whole text,
        // although dropping the first character and appending x would be a shorter edit.
        markChangedCharacters(noise, noise.mid(1) + QStringLiteral("x"), &a, &b);
        QCOMPARE(a, QVector<ChangeMark>({ ChangeMark { 0, 20000 } }));
        QCOMPARE(b, QVector<ChangeMark>({ ChangeMark { 0, 20000 } }));
    }

    // The edit script is valid (both sides keep the same sequence) and, on
    // inputs small enough to be searched in full, as short as can be.
    void editScript_data()
    {
        QTest::addColumn<int>("sizeA");
        QTest::addColumn<int>("sizeB");
        QTest::addColumn<int>("alphabet");
        QTest::addColumn<bool>("minimal");

        QTest::newRow("empty") << 0 << 0 << 2 << true;
        QTest::newRow("one side empty") << 0 << 9 << 3 << true;
        QTest::newRow("small, two ids") << 40 << 37 << 2 << true;
        QTest::newRow("small, many ids") << 60 << 50 << 12 << true;
        QTest::newRow("odd and even lengths") << 31 << 58 << 4 << true;
        // The check against lcsLength() would fill 10000 * 10000 cells here, so this row asks only
        // for a valid script, not for the shortest.
        QTest::newRow("large and costly") << 10000 << 10000 << 26 << false;
    }

    void editScript()
    {
        QFETCH(int, sizeA);
        QFETCH(int, sizeB);
        QFETCH(int, alphabet);
        QFETCH(bool, minimal);
        // The seed comes from the row's own numbers, so a failure repeats: 40, 37 and 2 give 5240
        // + 259 + 2 = 5501.
        QRandomGenerator random(static_cast<quint32>(sizeA * 131 + sizeB * 7 + alphabet));
        // The costly row runs round 0 only, so its two sequences are always independent, never an
        // edited copy.
        for (int round = 0; round < (minimal ? 50 : 1); ++round) {
            const QVector<int> a = randomIds(random, sizeA, alphabet);
            QVector<int> b = randomIds(random, sizeB, alphabet);
            // Half the rounds: b is an edited copy of a.
            if (round % 2 && sizeA > 0) {
                // This replaces the random b, so sizeB doesn't apply in these rounds: five
                // insertions and one removal leave b four elements longer than a.
                b = a;
                for (int k = 0; k < 5; ++k)
                    b.insert(
                        static_cast<int>(random.bounded(b.size() + 1)), static_cast<int>(random.bounded(alphabet)));
                // The five insertions guarantee that b isn't empty, so the bound is above zero.
                b.remove(static_cast<int>(random.bounded(b.size())));
            }
            QVector<bool> removed;
            QVector<bool> added;
            diffSequences(a, b, &removed, &added);
            // The sizes come first because keptCount() reads the flags by the indexes of a and b.
            QCOMPARE(removed.size(), a.size());
            QCOMPARE(added.size(), b.size());
            const int kept = keptCount(a, b, removed, added);
            QVERIFY(kept >= 0);
            // The script has a.size() + b.size() - 2 * kept edits, so keeping as many elements as
            // a longest common subsequence means it is the shortest. With sizes 40 and 37 and 30
            // kept, that is 17 edits.
            if (minimal)
                QCOMPARE(kept, lcsLength(a, b));
        }
    }

    // A template's secrets masked in the comparison of two of its records,
    // including an attribute the tree shows but the editor does not echo.
    void templateSecretsMasked()
    {
        // The first attribute has no echo mode and stays readable; the ones with modes 2 and 1 are
        // both expected to be masked.
        qz_json_value *root = qz_json_parse_string(R"({"children":[{"name":"user"},)"
                                                   R"({"name":"password","input_echomode":2},)"
                                                   R"({"name":"token","input_echomode":1}]})");
        QVERIFY(root);
        ChangeDiffOptions options;
        // The paths are taken before the tree is freed; the comparison needs only them.
        options.secretPaths = GeneralAttributeModel::secretPaths(root);
        qz_json_value_free(root);
        const ChangeDiff diff = compareStoredValues(R"({"user":"u","password":"pw-1","token":"tk-1"})",
            R"({"user":"v","password":"pw-1","token":"tk-2"})", options);
        QCOMPARE(rowTexts(diff),
            QStringList({ R"(~ user | "u" | "v")", "= password | ****** | ******", "~ token | ****** | ******" }));
        // The flag has to be set on the unchanged password too, not just on the changed token.
        for (const ChangeRow &row : diff.rows)
            QCOMPARE(row.masked, row.path != QLatin1String("user"));
    }

    // A large configuration file and a large document: every line and member
    // accounted for, the one change found.
    void largeValues()
    {
        QByteArray text;
        for (int i = 0; i < 40000; ++i)
            text += QStringLiteral("  <param name=\"p%1\" value=\"%2\"/>\n").arg(i).arg(i * 7).toUtf8();
        QByteArray edited = text;
        edited.replace("name=\"p20000\" value=\"140000\"", "name=\"p20000\" value=\"140001\"");
        // The new first line shifts every later line by one, so a comparison by line number would
        // find almost nothing unchanged.
        edited.prepend("<configuration>\n");
        ChangeDiff diff = compareStoredValues(text, edited);
        QCOMPARE(diff.form, ChangeForm::Text);
        QCOMPARE(diff.counts.added, 1);
        QCOMPARE(diff.counts.changed, 1);
        QCOMPARE(diff.counts.removed, 0);
        QCOMPARE(diff.counts.unchanged, 39999);

        QByteArray json = "{";
        for (int i = 0; i < 20000; ++i)
            json += QStringLiteral("\"m%1\":{\"n\":%1,\"l\":[1,2,3]},").arg(i).toUtf8();
        // Drops the comma after the last member, which would make the text invalid JSON.
        json.chop(1);
        json += "}";
        QByteArray changed = json;
        changed.replace("\"m777\":{\"n\":777,\"l\":[1,2,3]}", "\"m777\":{\"n\":777,\"l\":[1,2,4]}");
        diff = compareStoredValues(json, changed);
        QCOMPARE(diff.form, ChangeForm::Json);
        QCOMPARE(diff.counts.changed, 1);
        // Each member has four leaves, n and three array elements: 80000 rows in all, less the
        // changed one.
        QCOMPARE(diff.counts.unchanged, 20000 * 4 - 1);
        // Any added or removed row would fail here too, since its text can't equal the one
        // expected.
        for (const ChangeRow &row : diff.rows) {
            if (row.kind != ChangeKind::Unchanged)
                QCOMPARE(rowText(row), QStringLiteral("~ m777.l[2] | 3 | 4"));
        }
    }
};

ORVANE_TEST_MAIN(TestChangeDiff)
#include "tst_ChangeDiff.moc"
