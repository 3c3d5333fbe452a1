// The XML conversion of configuration files: exact bytes of both forms, the
// escaping that keeps stored values from breaking or injecting markup, the
// refusal of names XML cannot carry, and trees of the wrong shape. Every
// text produced must be well-formed for a namespace-aware reader.
#include "ConfigFileXml.h"

#include "qz_json.h"

#include <QDomDocument>
#include <QXmlStreamReader>
#include <QtTest>

// Runs table rows through the converter, the name check, the comment mender and the
// well-formedness check. A slot ending in _data declares typed columns and fills rows; Qt Test
// then calls the slot of the same base name once per row, which fetches the columns by name. Rows
// that convert a tree go through convert(), which parses the JSON, calls the converter and frees
// the tree, so no state passes between rows. Accepted output is mostly read back with xmlError(),
// so an expected text that is itself malformed fails as well.
class TestConfigFileXml : public QObject
{
    Q_OBJECT

private slots:
    void converts_data();
    void converts();
    void matchesDomWriter_data();
    void matchesDomWriter();
    void refuses_data();
    void refuses();
    void deepestTreeConverts();
    void names_data();
    void names();
    void comments_data();
    void comments();
    void wellFormed_data();
    void wellFormed();
};

namespace {

// Parses json, converts it as fileName; the result or the error.
struct Conversion {
    bool ok = false;
    QString text;
    QString error;
};

// The tree stays owned here and is freed whether or not the conversion succeeds; the result keeps
// only its own strings.
Conversion convert(const QString &json, const QString &fileName)
{
    Conversion result;
    qz_json_value *root = qz_json_parse_string(json.toUtf8().constData());
    // A typo in a row's JSON ends here with ok false and a marker as the error. converts() then
    // prints the marker, and refuses() fails on the error text instead of passing for the wrong
    // reason.
    if (!root) {
        result.error = QStringLiteral("<test tree is not JSON>");
        return result;
    }
    // The output starts with a known text so that refuses() can prove that a failed conversion
    // leaves the caller's string as it was.
    result.text = QStringLiteral("<untouched>");
    result.ok = ConfigFileXml::convert(root, fileName, &result.text, &result.error);
    qz_json_value_free(root);
    return result;
}

// Empty when text is well-formed XML, else the reader's complaint.
QString xmlError(const QString &text)
{
    QXmlStreamReader reader(text);
    // With namespace processing on, a name such as x:param is an error unless its prefix is
    // declared, which is stricter than plain XML syntax.
    reader.setNamespaceProcessing(true);
    // atEnd() also turns true once the reader has met an error, so the loop ends on malformed
    // input too. A text that stops early, even an empty one, is reported as a premature end.
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? QStringLiteral("%1 at %2:%3")
                                   .arg(reader.errorString())
                                   .arg(reader.lineNumber())
                                   .arg(reader.columnNumber())
                             : QString();
}

// Builds a nameless root holding a chain of depth nodes named n, the innermost with an empty
// children array. nested(2) gives root, n, n, so the root does not count towards depth.
QString nested(int depth)
{
    QString json;
    for (int i = 0; i < depth; ++i)
        json += QStringLiteral(R"({"node_name":"n","children":[)");
    // Each "]}" closes one children array and the node around it; the root's own pair is added in
    // the return line.
    for (int i = 0; i < depth; ++i)
        json += QStringLiteral("]}");
    return QStringLiteral(R"({"children":[)") + json + QStringLiteral("]}");
}

}  // namespace

// The rows pin two layouts. The file name "vars" gives a flat include with CR LF line ends and no
// line end after the last tag; other names give nested elements, one blank of indent per level, LF
// line ends and a final LF.
void TestConfigFileXml::converts_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");

    // The include form of "vars".
    QTest::newRow("vars set line with description")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":"  domain = 1.2.3.4  ","description":"Local domain"}]})"
        << "vars"
        << "<include>\r\n <!--Local domain-->\r\n <X-PRE-PROCESS cmd=\"set\" data=\"domain=1.2.3.4\"/>\r\n</include>";
    // The value "PCMA=8,PCMU" keeps its own "=", since only the first one separates name from
    // value.
    QTest::newRow("vars entries in order, value split at the first =")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":"a=1"},)"
           R"({"first_attribute_value":"set","second_attribute_value":"codecs=PCMA=8,PCMU"}]})"
        << "vars"
        << "<include>\r\n <X-PRE-PROCESS cmd=\"set\" data=\"a=1\"/>\r\n"
           " <X-PRE-PROCESS cmd=\"set\" data=\"codecs=PCMA=8,PCMU\"/>\r\n</include>";
    // Blanks around the first "=" go, those around a later one stay; a name
    // is what stands before the first "=", so "=x=y" has none.
    QTest::newRow("vars split at the first = with blanks")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":" a = b = c "},)"
           R"({"first_attribute_value":"set","second_attribute_value":"=x=y"}]})"
        << "vars" << "<include>\r\n <X-PRE-PROCESS cmd=\"set\" data=\"a=b = c\"/>\r\n</include>";
    // Of six entries only the fifth leaves a trace. "novalue" has no "=", "  =1" has a blank name,
    // "Set" differs from "set" in case, "exec" is another command, and the last entry's children
    // are not visited. The fifth has no usable setting, yet its description is written, so the
    // comment does not depend on the setting.
    QTest::newRow("vars skips no =, blank name, other commands and nested children")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":"novalue"},)"
           R"({"first_attribute_value":"set","second_attribute_value":"  =1"},)"
           R"({"first_attribute_value":"Set","second_attribute_value":"a=1"},)"
           R"({"first_attribute_value":"exec","second_attribute_value":"a=1"},)"
           R"({"first_attribute_value":"set","second_attribute_value":"","description":"kept"},)"
           R"({"children":[{"first_attribute_value":"set","second_attribute_value":"deep=1"}]}]})"
        << "vars" << "<include>\r\n <!--kept-->\r\n</include>";
    // A name with nothing after "=" is a setting with an empty value and is kept. The
    // configuration form differs: there an attribute with an empty value is dropped, as "b=" shows
    // below.
    QTest::newRow("vars empty value is written")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":"empty="}]})"
        << "vars" << "<include>\r\n <X-PRE-PROCESS cmd=\"set\" data=\"empty=\"/>\r\n</include>";
    // The JSON escapes decode to real quotes, so the stored value is x=1"/><X-PRE-PROCESS
    // cmd="exec" and so on. Escaping each quote and "<" keeps all of it inside the one data
    // attribute.
    QTest::newRow("vars value cannot inject markup")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":"x=1\"/><X-PRE-PROCESS cmd=\"exec\" data=\"rm -rf /"}]})"
        << "vars"
        << "<include>\r\n <X-PRE-PROCESS cmd=\"set\" data=\"x=1&quot;/>&lt;X-PRE-PROCESS cmd=&quot;exec&quot; "
           "data=&quot;rm -rf /\"/>\r\n</include>";
    // The "&" of a stored "&amp;" is escaped again, giving "&amp;amp;", so a reader gets back
    // exactly the text that was stored. A ">" may stand unescaped in an attribute value.
    QTest::newRow("vars escapes & and < in names and values")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":"a&b=<c>&amp;"}]})"
        << "vars" << "<include>\r\n <X-PRE-PROCESS cmd=\"set\" data=\"a&amp;b=&lt;c>&amp;amp;\"/>\r\n</include>";
    QTest::newRow("vars description with -- and a final -")
        << R"({"children":[{"description":"old -- new ---> end-"}]})"
        << "vars" << "<include>\r\n <!--old - - new - - -> end- -->\r\n</include>";
    // Entries that are not objects are passed over. The number 5 yields no "name=value" setting,
    // and true is not "set", but the description 12 is still written as text.
    QTest::newRow("vars wrong shapes")
        << R"({"children":["set",7,null,[1],{"first_attribute_value":"set","second_attribute_value":5},)"
           R"({"first_attribute_value":true,"second_attribute_value":"a=1","description":12}]})"
        << "vars" << "<include>\r\n <!--12-->\r\n</include>";
    // Children of the wrong type count as no children. This form keeps separate opening and
    // closing tags when empty, while the configuration form shortens to <include/>.
    QTest::newRow("vars children not an array") << R"({"children":{"a":1}})"
                                                 << "vars" << "<include>\r\n</include>";
    QTest::newRow("vars empty") << "{}" << "vars" << "<include>\r\n</include>";

    // The configuration document.
    QTest::newRow("conf settings with a param")
        << R"({"children":[{"node_name":"settings","children":[{"node_name":"param","first_attribute_name":"name",)"
           R"("first_attribute_value":"listen-port","second_attribute_name":"value","second_attribute_value":"8021"}]}]})"
        << "event_socket.conf"
        << "<configuration name=\"event_socket.conf\">\n <settings>\n  <param name=\"listen-port\" value=\"8021\"/>\n"
           " </settings>\n</configuration>\n";
    // The text is split at ";" and each piece at its first "=". So b lacks a value, d lacks an
    // "=", "=4" lacks a name and ";;" yields an empty piece; all are dropped, while e keeps "5=6".
    QTest::newRow("custom attributes skip empty names and values")
        << R"({"children":[{"node_name":"x","custom_attribute":"a=1;b=;c=3;d;=4;;e=5=6"}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <x a=\"1\" c=\"3\" e=\"5=6\"/>\n</configuration>\n";
    // The names are chosen so that sorting would show: zeta must stay ahead of alpha.
    QTest::newRow("attribute order: first, second, custom in order")
        << R"({"children":[{"node_name":"p","first_attribute_name":"zeta","first_attribute_value":"1",)"
           R"("second_attribute_name":"alpha","second_attribute_value":"2","custom_attribute":"mid=3;beta=4"}]})"
        << "x.conf"
        << "<configuration name=\"x.conf\">\n <p zeta=\"1\" alpha=\"2\" mid=\"3\" beta=\"4\"/>\n</configuration>\n";
    // XML forbids the same attribute twice on one element. The custom name=3 therefore overwrites
    // the first attribute's value but keeps its place ahead of value.
    QTest::newRow("a repeated attribute name replaces the value in place")
        << R"({"children":[{"node_name":"p","first_attribute_name":"name","first_attribute_value":"1",)"
           R"("second_attribute_name":"value","second_attribute_value":"2","custom_attribute":"name=3;x=4"}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <p name=\"3\" value=\"2\" x=\"4\"/>\n</configuration>\n";
    // The first attribute has a name without a value and the second a value without a name.
    // Neither is written, and the halves are not paired with each other.
    QTest::newRow("attribute needs both name and value")
        << R"({"children":[{"node_name":"p","first_attribute_name":"name","second_attribute_value":"2"}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <p/>\n</configuration>\n";
    // The nameless node adds no indent level: b and c stand directly in a. Its own attribute and
    // description have no element to belong to and are dropped.
    QTest::newRow("nameless node lends its children to the parent")
        << R"({"children":[{"node_name":"a","children":[{"first_attribute_name":"lost","first_attribute_value":"1",)"
           R"("description":"lost too","children":[{"node_name":"b"},{"node_name":"c"}]}]}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <a>\n  <b/>\n  <c/>\n </a>\n</configuration>\n";
    QTest::newRow("description precedes its element")
        << R"({"children":[{"node_name":"settings","description":"Event socket","children":[)"
           R"({"node_name":"param","description":"port","first_attribute_name":"name","first_attribute_value":"p"}]}]})"
        << "x.conf"
        << "<configuration name=\"x.conf\">\n <!--Event socket-->\n <settings>\n  <!--port-->\n  <param name=\"p\"/>\n"
           " </settings>\n</configuration>\n";
    // For a name without the .conf ending the root is an include element, and the file name
    // appears nowhere in the output.
    QTest::newRow("other names make an include element")
        << R"({"children":[{"node_name":"list"}]})"
        << "acl.xml" << "<include>\n <list/>\n</include>\n";
    QTest::newRow("empty tree") << "{}" << "x.conf" << "<configuration name=\"x.conf\"/>\n";
    QTest::newRow("empty include") << "{}" << "dialplan" << "<include/>\n";
    // A root that has a name is not merged into the document element; it becomes an element inside
    // it, one level deep.
    QTest::newRow("named root becomes an element")
        << R"({"node_name":"root","children":[{"node_name":"a"}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <root>\n  <a/>\n </root>\n</configuration>\n";
    // Tab, line feed and carriage return become character references because an XML reader turns
    // literal ones in an attribute value into blanks. The apostrophe can stay, as values are
    // enclosed in double quotes.
    QTest::newRow("attribute values are escaped")
        << R"({"children":[{"node_name":"p","first_attribute_name":"v","first_attribute_value":"\"<&>\u0027\t\n\r"}]})"
        << "x.conf"
        << "<configuration name=\"x.conf\">\n <p v=\"&quot;&lt;&amp;>'&#x9;&#xa;&#xd;\"/>\n</configuration>\n";
    QTest::newRow("value cannot inject an element")
        << R"({"children":[{"node_name":"p","first_attribute_name":"v","first_attribute_value":"1\"/><x y=\"2"}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <p v=\"1&quot;/>&lt;x y=&quot;2\"/>\n</configuration>\n";
    // Only hyphens are changed, since "<" and ">" are ordinary characters inside a comment. "-->"
    // becomes "- ->", and the final "--" becomes "- - " so that it cannot merge with the closing
    // marker.
    QTest::newRow("description cannot close the comment early")
        << R"({"children":[{"node_name":"p","description":"a-->b<c>--"}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <!--a- ->b<c>- - -->\n <p/>\n</configuration>\n";
    QTest::newRow("file name is escaped")
        << "{}" << "a&\"b.conf" << "<configuration name=\"a&amp;&quot;b.conf\"/>\n";
    QTest::newRow("non-ASCII names and values")
        << R"({"children":[{"node_name":"参数","first_attribute_name":"名称","first_attribute_value":"值"}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <参数 名称=\"值\"/>\n</configuration>\n";
    // The node inside the bare array is not searched for. The custom attribute 7 has no "=" and
    // adds nothing, an object as node_name gives no element, and q is written empty because its
    // children are not objects.
    QTest::newRow("wrong shapes are skipped, scalars written as text")
        << R"({"children":["text",3,null,[{"node_name":"inArray"}],{"node_name":"p","first_attribute_name":"port",)"
           R"("first_attribute_value":8021,"second_attribute_name":"on","second_attribute_value":true,)"
           R"("custom_attribute":7,"children":"none"},{"node_name":{"x":1}},{"node_name":"q","children":[1,"a"]}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <p port=\"8021\" on=\"true\"/>\n <q/>\n</configuration>\n";
    QTest::newRow("fractional number")
        << R"({"children":[{"node_name":"p","first_attribute_name":"v","first_attribute_value":0.25}]})"
        << "x.conf" << "<configuration name=\"x.conf\">\n <p v=\"0.25\"/>\n</configuration>\n";
}

void TestConfigFileXml::converts()
{
    QFETCH(QString, tree);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);

    const Conversion first = convert(tree, fileName);
    // Success is checked first so that a refusal shows the converter's message instead of a long
    // text difference.
    QVERIFY2(first.ok, qPrintable(first.error));
    QCOMPARE(first.text, expected);
    const QString problem = xmlError(first.text);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Byte-identical from one run to the next.
    QCOMPARE(convert(tree, fileName).text, first.text);
}

// With at most one attribute per element the order cannot differ, so the
// text must be exactly what the toolkit's DOM writer makes of it.
void TestConfigFileXml::matchesDomWriter_data()
{
    // No row uses "vars": its CR LF line ends and missing final line feed are not what the DOM
    // writer produces.
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("nested with comments")
        << R"({"children":[{"node_name":"settings","description":"s","children":[{"node_name":"param",)"
           R"("first_attribute_name":"name","first_attribute_value":"a\"<&\t\n"},{"node_name":"x","children":[{"node_name":"y"}]}]}]})"
        << "a.conf";
    QTest::newRow("include") << R"({"children":[{"node_name":"a","description":"d"},{"node_name":"b"}]})"
                             << "acl";
    QTest::newRow("empty") << "{}" << "a.conf";
}

void TestConfigFileXml::matchesDomWriter()
{
    QFETCH(QString, tree);
    QFETCH(QString, fileName);
    const Conversion result = convert(tree, fileName);
    QVERIFY2(result.ok, qPrintable(result.error));
    QDomDocument document;
    QString error;
    QVERIFY2(document.setContent(result.text, &error), qPrintable(error));
    // The argument 1 is the indent per level and has to match the converter's one blank. The DOM
    // drops the blank text between elements on reading, so the layout is made anew, not copied
    // from the input.
    QCOMPARE(result.text, document.toString(1));
}

void TestConfigFileXml::refuses_data()
{
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("error");

    // The refusals share this prefix. After it the offending text is quoted as it stands, without
    // escaping, and a bad attribute name is followed by the element it belongs to.
    const QString prefix = QStringLiteral("Cannot convert to XML: ");
    QTest::newRow("element name with a blank")
        << R"({"children":[{"node_name":"bad name"}]})" << "x.conf"
        << prefix + "\"bad name\" is not a valid element name";
    QTest::newRow("element name starting with a digit")
        << R"({"children":[{"node_name":"1st"}]})" << "x.conf" << prefix + "\"1st\" is not a valid element name";
    QTest::newRow("element name with markup")
        << R"({"children":[{"node_name":"a><b"}]})" << "x.conf" << prefix + "\"a><b\" is not a valid element name";
    // XML itself allows a colon in a name, but a namespace-aware reader takes x as a prefix that
    // nothing declares.
    QTest::newRow("element name with a colon")
        << R"({"children":[{"node_name":"x:param"}]})" << "x.conf"
        << prefix + "\"x:param\" is not a valid element name";
    // Decoding to QString has already turned the stray byte E1 into U+FFFD, so the tree holds that
    // character, and the message shows it as the bytes EF BF BD.
    QTest::newRow("element name from bytes that are not UTF-8")
        << QString::fromUtf8("{\"children\":[{\"node_name\":\"setting\xe1\"}]}") << "x.conf"
        << prefix + QString::fromUtf8("\"setting\xef\xbf\xbd\" is not a valid element name");
    // The number is first turned into the text "5" and then refused for starting with a digit; it
    // is not skipped as a wrong shape.
    QTest::newRow("number as element name")
        << R"({"children":[{"node_name":5}]})" << "x.conf" << prefix + "\"5\" is not a valid element name";
    // One bad name on the third level refuses the whole tree, although the elements around it are
    // valid.
    QTest::newRow("deep element name")
        << R"({"children":[{"node_name":"a","children":[{"node_name":"ok","children":[{"node_name":"-b"}]}]}]})"
        << "x.conf" << prefix + "\"-b\" is not a valid element name";
    QTest::newRow("first attribute name with a quote")
        << R"({"children":[{"node_name":"p","first_attribute_name":"x\"y","first_attribute_value":"1"}]})"
        << "x.conf" << prefix + "\"x\"y\" is not a valid attribute name (element p)";
    QTest::newRow("second attribute name with =")
        << R"({"children":[{"node_name":"p","second_attribute_name":"a=b","second_attribute_value":"1"}]})"
        << "x.conf" << prefix + "\"a=b\" is not a valid attribute name (element p)";
    // Custom attributes are split without trimming, so the second name is " b" with its blank. The
    // "vars" form, in contrast, trims around its first "=".
    QTest::newRow("custom attribute name with a leading blank")
        << R"({"children":[{"node_name":"p","custom_attribute":"a=1; b=2"}]})"
        << "x.conf" << prefix + "\" b\" is not a valid attribute name (element p)";
    // XML 1.0 cannot hold U+0001 even as a character reference, so escaping as done for tabs is no
    // way out and the conversion has to fail.
    QTest::newRow("control character in a value")
        << R"({"children":[{"node_name":"p","first_attribute_name":"v","first_attribute_value":"a\u0001b"}]})"
        << "x.conf" << prefix + "\"a\u0001b\" holds a character that XML cannot carry";
    QTest::newRow("control character in a description")
        << R"({"children":[{"node_name":"p","description":"\u001b[31m"}]})"
        << "x.conf" << prefix + "\"\u001b[31m\" holds a character that XML cannot carry";
    // The message quotes the value without its leading blank, which shows that the value is
    // trimmed before its characters are checked.
    QTest::newRow("control character in a vars value")
        << R"({"children":[{"first_attribute_value":"set","second_attribute_value":"a= \u0002x"}]})"
        << "vars" << prefix + "\"\u0002x\" holds a character that XML cannot carry";
    QTest::newRow("control character in a vars description")
        << R"({"children":[{"description":"bell\u0007"}]})"
        << "vars" << prefix + "\"bell\u0007\" holds a character that XML cannot carry";
    // One level beyond the limit; deepestTreeConverts() covers the limit itself, so together they
    // fix the exact boundary.
    QTest::newRow("nesting deeper than the limit")
        << nested(ConfigFileXml::MaxDepth + 1) << "x.conf"
        << prefix + QStringLiteral("the nodes are nested deeper than %1 levels").arg(ConfigFileXml::MaxDepth);
}

void TestConfigFileXml::refuses()
{
    QFETCH(QString, tree);
    QFETCH(QString, fileName);
    QFETCH(QString, error);
    const Conversion result = convert(tree, fileName);
    QVERIFY(!result.ok);
    QCOMPARE(result.error, error);
    QCOMPARE(result.text, QStringLiteral("<untouched>"));
}

void TestConfigFileXml::deepestTreeConverts()
{
    const Conversion result = convert(nested(ConfigFileXml::MaxDepth), QStringLiteral("x.conf"));
    QVERIFY2(result.ok, qPrintable(result.error));
    // The innermost node has no children and is written as <n/>, so one opening tag fewer than
    // there are levels is found.
    QCOMPARE(result.text.count(QStringLiteral("<n>")), ConfigFileXml::MaxDepth - 1);
    QVERIFY(xmlError(result.text).isEmpty());
}

void TestConfigFileXml::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << "param" << true;
    QTest::newRow("engine style") << "X-PRE-PROCESS" << true;
    QTest::newRow("underscore, dot, digits") << "_a.b-c9" << true;
    QTest::newRow("CJK") << "配置" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("digit first") << "9a" << false;
    QTest::newRow("hyphen first") << "-a" << false;
    QTest::newRow("dot first") << ".a" << false;
    QTest::newRow("blank inside") << "a b" << false;
    QTest::newRow("colon") << "a:b" << false;
    QTest::newRow("angle bracket") << "a<" << false;
    QTest::newRow("ampersand") << "a&b" << false;
    // XML's own name rules admit U+FFFD, so this refusal is stricter than the standard. The
    // character stands in for bytes that could not be decoded, as in the refuses_data() row.
    QTest::newRow("replacement character") << QString(QChar(0xFFFD)) + "a" << false;
    // Half of a UTF-16 pair is not a character and has no valid UTF-8 form.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "a" << false;
}

void TestConfigFileXml::names()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(ConfigFileXml::isXmlName(name), valid);
    // The comparison with the reader goes one way only: a refused name need not be malformed XML,
    // as U+FFFD shows.
    if (!valid)
        return;
    // A name accepted here is accepted by the reader as element and attribute name.
    const QString document = QStringLiteral("<%1 %1=\"v\"/>").arg(name);
    QVERIFY2(xmlError(document).isEmpty(), qPrintable(xmlError(document)));
}

void TestConfigFileXml::comments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Event socket" << "Event socket";
    QTest::newRow("single hyphens") << "a-b-c" << "a-b-c";
    QTest::newRow("double") << "a--b" << "a- -b";
    // A blank follows each hyphen that stands before another hyphen or at the end of the text. All
    // three qualify here, while the hyphens in "a-b-c" stay as they are.
    QTest::newRow("triple") << "---" << "- - - ";
    QTest::newRow("close marker") << "x-->" << "x- ->";
    // Without the blank the comment would end in "--->", and XML forbids "--" inside a comment.
    QTest::newRow("final hyphen") << "end-" << "end- ";
    QTest::newRow("empty") << "" << "";
}

void TestConfigFileXml::comments()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString mended = ConfigFileXml::commentText(text);
    QCOMPARE(mended, expected);
    const QString document = QStringLiteral("<a><!--%1--></a>").arg(mended);
    QVERIFY2(xmlError(document).isEmpty(), qPrintable(xmlError(document)));
}

// The generated main finds the slots through the class's meta-object, which the included moc file
// supplies because the class is declared in a source file. Slots defined further down run as well.
QTEST_GUILESS_MAIN(TestConfigFileXml)
#include "tst_ConfigFileXml.moc"

void TestConfigFileXml::wellFormed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // The rows wrap their numbers in qint64() because Qt Test requires the type of the data to
    // match the column; a plain int would abort the test.
    QTest::addColumn<qint64>("line");
    QTest::addColumn<qint64>("column");

    QTest::newRow("document") << "<include>\n <x a=\"1\"/>\n</include>\n" << true << qint64(0) << qint64(0);
    QTest::newRow("declaration and comment") << "<?xml version=\"1.0\"?>\n<!-- c -->\n<a/>" << true << qint64(0)
                                             << qint64(0);
    QTest::newRow("CR LF lines") << "<a>\r\n <b/>\r\n</a>" << true << qint64(0) << qint64(0);
    // The closing tag </include> is ten characters long, and the mismatch is noticed at its ">",
    // hence column 10 and not the place of the unclosed <x>.
    QTest::newRow("unclosed element") << "<include>\n <x>\n</include>\n" << false << qint64(3) << qint64(10);
    // After two blanks, "<b c=" fills columns 3 to 7, so the 1 that stands where a quote is needed
    // is in column 8.
    QTest::newRow("unquoted attribute") << "<a>\n  <b c=1/>\n</a>" << false << qint64(2) << qint64(8);
    QTest::newRow("bare ampersand") << "<a>x & y</a>" << false << qint64(1) << qint64(7);
    QTest::newRow("two roots") << "<a/>\n<b/>" << false << qint64(2) << qint64(4);
    QTest::newRow("text only") << "set x=1" << false << qint64(1) << qint64(1);
    // There is no character to point at, so the position is the start of the text and not 0, which
    // is kept for well-formed input.
    QTest::newRow("empty") << "" << false << qint64(1) << qint64(1);
    // When the text ends too soon, the position is that of its last character, here the ">" of
    // <b/>.
    QTest::newRow("cut short") << "<a>\n<b/>" << false << qint64(2) << qint64(4);
    // Columns count characters, not bytes: the two ideographs take columns 4 and 5, so the final
    // ">" is in column 9. Counted in UTF-8 it would be 13.
    QTest::newRow("non-ASCII before the fault") << "<a>中文</b>" << false << qint64(1) << qint64(9);
}

// Where the check puts a fault: line and column from 1 of the character the
// reader stopped at (an element's closing ">", the blank after a bare "&"),
// and the parser's reason; a well-formed text has neither.
void TestConfigFileXml::wellFormed()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, line);
    QFETCH(qint64, column);

    const ConfigFileXml::WellFormed check = ConfigFileXml::checkWellFormed(text);
    QCOMPARE(check.ok, ok);
    QCOMPARE(check.line, line);
    QCOMPARE(check.column, column);
    // The reason must be empty exactly when the text is well-formed, so a fault without an
    // explanation fails too.
    QCOMPARE(check.reason.isEmpty(), ok);
}
