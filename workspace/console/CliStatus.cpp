/*
 * Turns JSON and XML answers of the engine, and the host's command list, into structs and strings
 * that the console page shows. The qz_json or DOM tree is only walked and its values are copied
 * out, so results do not point into it. parseJsonStatus sends each profile's "info" through
 * prettyJson, which falls back to an escaped copy built by shownValue and shownBytes when the
 * serialized text is not UTF-8. Missing members are not reported: lookups run on with null values,
 * so the code relies on the qz_json getters accepting them.
 */
#include "CliStatus.h"

#include "qz_json.h"

#include <QDomDocument>
#include <QDomElement>
#include <QRegularExpression>
#include <QTextCodec>

namespace CliStatus {

namespace {

QString stringMember(const qz_json_object *object, const char *name)
{
    return QString::fromUtf8(qz_json_object_get_string(object, name));
}

// text decoded as UTF-8; false when it holds bytes that are not UTF-8.
bool decodeUtf8(const char *text, int size, QString *decoded)
{
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    *decoded = QTextCodec::codecForName("UTF-8")->toUnicode(text, size, &state);
    // A sequence cut off at the end, such as E2 82 without its third byte, is counted as remaining
    // rather than invalid, so both counts must be zero.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// bytes as shown: valid UTF-8 as it is, every other byte as "\xHH" (the
// escape the key lists show for such field names), so that texts that differ
// in undecodable bytes are still shown apart.
QByteArray shownBytes(const QByteArray &bytes)
{
    QString decoded;
    if (decodeUtf8(bytes.constData(), bytes.size(), &decoded))
        return bytes;
    QByteArray shown;
    int i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes.at(i));
        // The lead byte's top bits give the length a sequence should have: C3 >> 5 is 6, so 2
        // bytes. Bytes that cannot start a sequence, such as 80, give 0 and are escaped.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // The length alone proves nothing, so the whole slice must decode. C3 28 fails, and as
        // only one byte is then skipped, the 28 is still shown as "(" after "\xC3".
        if (length > 0 && i + length <= bytes.size() && decodeUtf8(bytes.constData() + i, length, &decoded)) {
            shown += bytes.mid(i, length);
            i += length;
            continue;
        }
        shown += "\\x" + QByteArray::number(lead, 16).rightJustified(2, '0').toUpper();
        ++i;
    }
    return shown;
}

// A copy of value whose member names and strings are shown bytes; a new
// value the caller frees.
qz_json_value *shownValue(const qz_json_value *value)
{
    switch (qz_json_value_get_type(value)) {
    case QZ_JSON_STRING:
        return qz_json_value_init_string(shownBytes(qz_json_value_get_string(value)).constData());
    case QZ_JSON_OBJECT: {
        const qz_json_object *object = qz_json_value_get_object(value);
        qz_json_value *copy = qz_json_value_init_object();
        // Each child is built by recursion and handed to copy without being freed here, so the
        // copy has to own it; prettyJson frees the whole with one call.
        for (size_t i = 0; i < qz_json_object_get_count(object); ++i)
            qz_json_object_set_value(qz_json_value_get_object(copy),
                                     shownBytes(qz_json_object_get_name(object, i)).constData(),
                                     shownValue(qz_json_object_get_value_at(object, i)));
        return copy;
    }
    case QZ_JSON_ARRAY: {
        const qz_json_array *array = qz_json_value_get_array(value);
        qz_json_value *copy = qz_json_value_init_array();
        for (size_t i = 0; i < qz_json_array_get_count(array); ++i)
            qz_json_array_append_value(qz_json_value_get_array(copy), shownValue(qz_json_array_get_value(array, i)));
        return copy;
    }
    default:
        return qz_json_value_deep_copy(value);
    }
}

QString prettyJson(const qz_json_value *value)
{
    if (!value)
        return QString();
    char *text = qz_json_serialize_to_string_pretty(value);
    QString result;
    const bool utf8 = decodeUtf8(text, int(qstrlen(text)), &result);
    qz_json_free_serialized_string(text);
    if (utf8)
        return result;
    // Undecodable bytes in names or strings: shown escaped rather than
    // replaced, which would make different names one.
    qz_json_value *shown = shownValue(value);
    text = qz_json_serialize_to_string_pretty(shown);
    result = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    qz_json_value_free(shown);
    return result;
}

} // namespace

QVector<Profile> parseJsonStatus(const QByteArray &utf8, bool *ok)
{
    QByteArray text = utf8;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    QVector<Profile> profiles;
    qz_json_value *root = qz_json_parse_string(text.constData());
    const qz_json_object *document = qz_json_value_get_object(root);
    // ok speaks only for the document itself; whether it has "profiles" does not change it.
    if (ok)
        *ok = document != nullptr;
    const qz_json_object *all = qz_json_object_get_object(document, "profiles");
    const size_t count = qz_json_object_get_count(all);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_object *object = qz_json_value_get_object(qz_json_object_get_value_at(all, i));
        Profile profile;
        profile.name = QString::fromUtf8(qz_json_object_get_name(all, i));
        const qz_json_object *status = qz_json_object_get_object(object, "status");
        profile.data = stringMember(status, "data");
        profile.type = stringMember(status, "type");
        profile.state = stringMember(status, "state");
        const qz_json_value *inUse = qz_json_object_get_value(status, "in-use");
        // The parser keeps integers as a type of their own, so they are read with the integer
        // getter and then converted to double.
        if (qz_json_value_get_type(inUse) == QZ_JSON_INTEGER)
            profile.inUse = double(qz_json_value_get_integer(inUse));
        else
            profile.inUse = qz_json_value_get_number(inUse);
        profile.info = prettyJson(qz_json_object_get_value(object, "info"));
        const qz_json_object *gateways = qz_json_object_get_object(object, "gateways");
        const size_t gatewayCount = qz_json_object_get_count(gateways);
        for (size_t g = 0; g < gatewayCount; ++g) {
            const qz_json_object *entry = qz_json_value_get_object(qz_json_object_get_value_at(gateways, g));
            profile.gateways.append(Gateway{QString::fromUtf8(qz_json_object_get_name(gateways, g)),
                                            stringMember(entry, "data"), stringMember(entry, "type"),
                                            stringMember(entry, "state")});
        }
        profiles.append(profile);
    }
    // By now every text has been copied into the profiles, so freeing the tree leaves them intact.
    qz_json_value_free(root);
    return profiles;
}

QVector<Registration> parseRegistrations(const QString &xml, bool *ok)
{
    QVector<Registration> registrations;
    QDomDocument document;
    const bool parsed = document.setContent(xml);
    if (ok)
        *ok = parsed;
    if (!parsed)
        return registrations;
    // On a null element firstChildElement returns another null one, so a document without these
    // elements skips the loop and yields an empty list with ok true.
    const QDomElement list = document.firstChildElement(QStringLiteral("profile"))
                                 .firstChildElement(QStringLiteral("registrations"));
    for (QDomElement entry = list.firstChildElement(QStringLiteral("registration")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("registration"))) {
        Registration registration;
        registration.user = entry.firstChildElement(QStringLiteral("user")).text();
        registration.contact = entry.firstChildElement(QStringLiteral("contact")).text();
        registration.status = entry.firstChildElement(QStringLiteral("status")).text();
        for (QDomElement field = entry.firstChildElement(); !field.isNull(); field = field.nextSiblingElement())
            registration.details += field.tagName() + QStringLiteral("\t:\t") + field.text() + QLatin1Char('\n');
        registrations.append(registration);
    }
    return registrations;
}

QString withoutSeparatorLines(const QString &text)
{
    // Multiline mode lets ^ match after every line feed: "a\n===\nb" becomes "a\nb". A line such
    // as "=== x" stays, and so does a final "===" without a line feed.
    static const QRegularExpression separator(QStringLiteral("^=+\\r?\\n"), QRegularExpression::MultilineOption);
    return QString(text).remove(separator);
}

QString formatInUse(double inUse)
{
    // Six significant digits: 12 gives "12", and 1234567 gives "1.23457e+06".
    return QString::number(inUse, 'g', 6);
}

QVector<Command> parseAssistRows(const qz_json_value *value)
{
    QVector<Command> commands;
    const qz_json_array *rows = qz_json_object_get_array(qz_json_value_get_object(value), "rows");
    const size_t count = qz_json_array_get_count(rows);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_object *row = qz_json_array_get_object(rows, i);
        const char *name = qz_json_object_get_string(row, "name");
        if (!name || qstrcmp(name, "...") == 0)
            continue;
        Command command;
        command.name = QString::fromUtf8(name);
        command.hasDescription = qz_json_object_has_value(row, "description") > 0;
        // The syntax is read only together with a description; a row without one keeps both texts
        // empty, and the page then shows no syntax line for it.
        if (command.hasDescription) {
            command.description = stringMember(row, "description");
            command.syntax = stringMember(row, "syntax");
        }
        commands.append(command);
    }
    return commands;
}

} // namespace CliStatus
