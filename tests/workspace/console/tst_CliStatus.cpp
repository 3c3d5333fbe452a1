// Reading the engine's console answers: the SIP status JSON, the registration
// XML, the gateway status text and the assist command rows.
#include "CliStatus.h"

#include "qz_json.h"

#include <QtTest>

// Feeds sample answers to the CliStatus parsers and compares the resulting rows field by field.
// The parsers of whole answers return a list and set a flag that tells whether the text could be
// parsed at all; a readable answer without the expected parts gives an empty list with the flag
// true. Table rows come from the _data slot paired with each test, and each test frees the JSON
// values it parses itself.
class TestCliStatus : public QObject
{
    Q_OBJECT

private slots:
    void jsonStatus();
    void jsonStatusRejected_data();
    void jsonStatusRejected();
    void infoNotUtf8_data();
    void infoNotUtf8();
    void inUse_data();
    void inUse();
    void registrations();
    void registrationsRejected_data();
    void registrationsRejected();
    void separatorLines_data();
    void separatorLines();
    void assistRows_data();
    void assistRows();
};

void TestCliStatus::jsonStatus()
{
    // Document order is kept (z before a); a byte-order mark is skipped;
    // missing texts are empty.
    const QByteArray text = "\xEF\xBB\xBF{\"profiles\":{"
                            "\"z-prof\":{\"status\":{\"data\":\"sip:z\",\"type\":\"profile\",\"state\":\"RUNNING\",\"in-use\":2},"
                            "\"info\":{\"url\":\"sip:a/b\",\"n\":1},"
                            "\"gateways\":{\"g2\":{\"data\":\"d2\",\"type\":\"gateway\",\"state\":\"REGED\"},\"g1\":{}}},"
                            "\"a-prof\":{}}}";
    bool ok = false;
    const QVector<CliStatus::Profile> profiles = CliStatus::parseJsonStatus(text, &ok);
    QVERIFY(ok);
    QCOMPARE(profiles.size(), 2);
    const CliStatus::Profile &z = profiles.at(0);
    QCOMPARE(z.name, QStringLiteral("z-prof"));
    QCOMPARE(QStringList({z.data, z.type, z.state}), (QStringList{"sip:z", "profile", "RUNNING"}));
    QCOMPARE(z.inUse, 2.0);
    // The text is parsed back instead of compared byte by byte, so the check does not depend on
    // how the serializer writes characters such as "/".
    qz_json_value *info = qz_json_parse_string(z.info.toUtf8().constData());
    QVERIFY(info);
    QCOMPARE(QString::fromUtf8(qz_json_object_get_string(qz_json_value_get_object(info), "url")), QStringLiteral("sip:a/b"));
    qz_json_value_free(info);
    QVERIFY(z.info.contains(QLatin1Char('\n'))); // indented
    QCOMPARE(z.gateways.size(), 2);
    QCOMPARE(z.gateways.at(0).name, QStringLiteral("g2"));
    QCOMPARE(QStringList({z.gateways.at(0).data, z.gateways.at(0).type, z.gateways.at(0).state}),
             (QStringList{"d2", "gateway", "REGED"}));
    QCOMPARE(z.gateways.at(1).name, QStringLiteral("g1"));
    // The gateway g1 is an empty object, yet it still gets an entry. Comparing with QString()
    // accepts a null or an empty string, as the two are equal in Qt.
    QCOMPARE(z.gateways.at(1).state, QString());
    const CliStatus::Profile &a = profiles.at(1);
    QCOMPARE(a.name, QStringLiteral("a-prof"));
    // Without a status object the count falls back to zero and the profile is still listed.
    QCOMPARE(a.inUse, 0.0);
    QCOMPARE(a.info, QString());
    QVERIFY(a.gateways.isEmpty());
}

void TestCliStatus::jsonStatusRejected_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("plain text") << QByteArray("-ERR no such command\n") << false;
    QTest::newRow("cut short") << QByteArray("{\"profiles\":{\"a\":{") << false;
    QTest::newRow("array") << QByteArray("[1,2]") << false;
    // From here on the JSON is valid and only the profiles are absent or of the wrong type. That
    // is not a parse failure, so the flag is true while the list is empty.
    QTest::newRow("no profiles") << QByteArray("{\"other\":1}") << true;
    QTest::newRow("profiles not an object") << QByteArray("{\"profiles\":[\"a\"]}") << true;
}

void TestCliStatus::jsonStatusRejected()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    // The flag starts as the opposite of what is expected, so a parser that forgets to set it
    // fails in every row.
    bool parsed = !ok;
    QVERIFY(CliStatus::parseJsonStatus(text, &parsed).isEmpty());
    QCOMPARE(parsed, ok);
}

void TestCliStatus::infoNotUtf8_data()
{
    // An "info" object as the engine sent it, and its members as shown
    // (name=value, the text parsed back).
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QStringList>("shown");
    // The second name is a\b once the C++ and JSON escapes are undone. A backslash that was really
    // sent comes back single, not doubled.
    QTest::newRow("UTF-8 kept as it is") << QByteArray("{\"名\":\"值\",\"a\\\\b\":\"c\"}")
                                         << QStringList{QStringLiteral("名=值"), QStringLiteral("a\\b=c")};
    // Replaced by U+FFFD both names would be one, and the text would not parse.
    QTest::newRow("names differing in undecodable bytes")
        << QByteArray("{\"a\xff\":\"1\",\"a\xfe\":\"2\"}") << QStringList{"a\\xFF=1", "a\\xFE=2"};
    // E4 B8 begins a three-byte character that the x cuts short, and C3 lacks its second byte.
    // Each such byte gets its own \xHH mark, while the intact character beside them stays
    // readable.
    QTest::newRow("cut sequence, valid text around it")
        << QByteArray("{\"\xe4\xb8x中\":\"v\xc3\"}") << QStringList{QStringLiteral("\\xE4\\xB8x中=v\\xC3")};
    // Nested values are shown as compact JSON, where a backslash is itself escaped; that is why
    // two backslashes stand before x80 here and only one in the rows above.
    QTest::newRow("nested object and array")
        << QByteArray("{\"o\":{\"k\x80\":[\"\xff\",1]}}") << QStringList{"o={\"k\\\\x80\":[\"\\\\xFF\",1]}"};
}

void TestCliStatus::infoNotUtf8()
{
    QFETCH(QByteArray, info);
    QFETCH(QStringList, shown);
    const QVector<CliStatus::Profile> profiles =
        CliStatus::parseJsonStatus("{\"profiles\":{\"p\":{\"info\":" + info + "}}}");
    QCOMPARE(profiles.size(), 1);
    const QString text = profiles.at(0).info;
    // A replacement character would mean that the original byte value was lost.
    QVERIFY2(!text.contains(QChar(0xFFFD)), qPrintable(text));
    qz_json_value *value = qz_json_parse_string(text.toUtf8().constData());
    QVERIFY2(value, qPrintable(text));
    const qz_json_object *object = qz_json_value_get_object(value);
    QStringList members;
    for (size_t i = 0; i < qz_json_object_get_count(object); ++i) {
        const qz_json_value *member = qz_json_object_get_value_at(object, i);
        QString shownValue;
        // Strings are taken without quotes and other types as compact JSON, so one list of texts
        // can describe both.
        if (qz_json_value_get_type(member) == QZ_JSON_STRING) {
            shownValue = QString::fromUtf8(qz_json_value_get_string(member));
        } else {
            char *compact = qz_json_serialize_to_string(member);
            shownValue = QString::fromUtf8(compact);
            // The serializer allocates this buffer, so it goes back through the library's own
            // function once QString has copied it.
            qz_json_free_serialized_string(compact);
        }
        members << QString::fromUtf8(qz_json_object_get_name(object, i)) + QLatin1Char('=') + shownValue;
    }
    // Freed ahead of the comparison, which returns from the test when it fails; members holds
    // copies and does not need the tree.
    qz_json_value_free(value);
    QCOMPARE(members, shown);
}

void TestCliStatus::inUse_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("integer") << QByteArray("3") << "3";
    // The L prefix is not standard JSON; the parser has to accept it as a number, or the whole
    // answer would be lost.
    QTest::newRow("64-bit integer form") << QByteArray("L12") << "12";
    QTest::newRow("fraction") << QByteArray("2.5") << "2.5";
    // Six significant digits are kept, so 1234567 is rounded and shown with an exponent.
    QTest::newRow("large") << QByteArray("1234567") << "1.23457e+06";
    // A quoted number is text and is not converted; it counts as absent and gives 0.
    QTest::newRow("text") << QByteArray("\"7\"") << "0";
}

void TestCliStatus::inUse()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    const QVector<CliStatus::Profile> profiles =
        CliStatus::parseJsonStatus("{\"profiles\":{\"p\":{\"status\":{\"in-use\":" + value + "}}}}");
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(CliStatus::formatInUse(profiles.at(0).inUse), shown);
}

void TestCliStatus::registrations()
{
    const QString xml = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<profile><registrations>"
        "<registration><call-id>c1</call-id><user>8001@d</user><contact>&quot;8001&quot; &lt;sip:8001@h&gt;</contact>"
        "<status>Registered</status></registration>"
        "<other/>"
        "<registration><user>8002@d</user></registration>"
        "</registrations><registrations><registration><user>ignored</user></registration></registrations></profile>");
    bool ok = false;
    const QVector<CliStatus::Registration> rows = CliStatus::parseRegistrations(xml, &ok);
    QVERIFY(ok);
    // Two of the three registrations count: <other/> is passed over, and the second
    // <registrations> block is not read.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(QStringList({rows.at(0).user, rows.at(0).contact, rows.at(0).status}),
             (QStringList{"8001@d", "\"8001\" <sip:8001@h>", "Registered"}));
    // The details list each child element in document order as name, tab, colon, tab, value and a
    // line feed. They include call-id, which is not among the separate fields compared above, and
    // entities are already decoded.
    QCOMPARE(rows.at(0).details, QStringLiteral("call-id\t:\tc1\nuser\t:\t8001@d\ncontact\t:\t\"8001\" <sip:8001@h>\n"
                                                "status\t:\tRegistered\n"));
    QCOMPARE(rows.at(1).user, QStringLiteral("8002@d"));
    QCOMPARE(rows.at(1).contact, QString());
    QCOMPARE(rows.at(1).details, QStringLiteral("user\t:\t8002@d\n"));
}

void TestCliStatus::registrationsRejected_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain text") << "Invalid Profile!\n" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("unclosed") << "<profile><registrations>" << false;
    // The XML is well-formed, so the flag is true, but registrations under a root other than
    // profile are not taken.
    QTest::newRow("other root") << "<status><registrations><registration><user>u</user></registration>"
                                   "</registrations></status>" << true;
    QTest::newRow("no registrations") << "<profile/>" << true;
}

void TestCliStatus::registrationsRejected()
{
    QFETCH(QString, xml);
    QFETCH(bool, ok);
    bool parsed = !ok;
    QVERIFY(CliStatus::parseRegistrations(xml, &parsed).isEmpty());
    QCOMPARE(parsed, ok);
}

void TestCliStatus::separatorLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("framed") << "====\nName\tgw1\nState\tREGED\n====\n" << "Name\tgw1\nState\tREGED\n";
    // A line of "=" still counts as a separator when a carriage return precedes its line feed; the
    // kept line retains its own CR LF.
    QTest::newRow("carriage return") << "==\r\nName\r\n==\r\n" << "Name\r\n";
    // A line of "=" is removed only together with its line feed, so an unfinished last line stays.
    QTest::newRow("last line without line feed kept") << "Name\n===" << "Name\n===";
    QTest::newRow("equals inside a line kept") << "key=value==\nx\n" << "key=value==\nx\n";
    QTest::newRow("nothing to remove") << "Invalid Gateway!\n" << "Invalid Gateway!\n";
}

void TestCliStatus::separatorLines()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(CliStatus::withoutSeparatorLines(text), shown);
}

void TestCliStatus::assistRows_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("rows"); // name|description|syntax, "-" for no description
    // Three of the six rows remain. "...", the row without a name and the numeric name are
    // dropped. "bare" has no description, so its syntax "hidden" is withheld as well, while
    // "nosyntax" keeps its description with an empty syntax.
    QTest::newRow("offered rows")
        << QByteArray("{\"rows\":[{\"name\":\"status\",\"description\":\"d\",\"syntax\":\"s\"},"
                      "{\"name\":\"...\",\"description\":\"d\"},{\"description\":\"no name\"},"
                      "{\"name\":5},{\"name\":\"bare\",\"syntax\":\"hidden\"},"
                      "{\"name\":\"nosyntax\",\"description\":\"d2\"}]}")
        << QStringList{"status|d|s", "bare|-|", "nosyntax|d2|"};
    QTest::newRow("no rows member") << QByteArray("{\"other\":[]}") << QStringList();
    QTest::newRow("rows not an array") << QByteArray("{\"rows\":{}}") << QStringList();
    QTest::newRow("not an object") << QByteArray("[{\"name\":\"x\"}]") << QStringList();
    // Empty bytes stand for no value at all: the test then hands a null pointer to
    // parseAssistRows(), which must return no rows.
    QTest::newRow("missing") << QByteArray() << QStringList();
}

void TestCliStatus::assistRows()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, rows);
    qz_json_value *value = json.isEmpty() ? nullptr : qz_json_parse_string(json.constData());
    QStringList found;
    // The description flag is tested instead of the text, so a missing description shows as "-"
    // and can be told from an empty one.
    for (const CliStatus::Command &command : CliStatus::parseAssistRows(value))
        found << command.name + QLatin1Char('|') + (command.hasDescription ? command.description : QStringLiteral("-"))
                + QLatin1Char('|') + command.syntax;
    qz_json_value_free(value);
    QCOMPARE(found, rows);
}

QTEST_GUILESS_MAIN(TestCliStatus)
#include "tst_CliStatus.moc"
