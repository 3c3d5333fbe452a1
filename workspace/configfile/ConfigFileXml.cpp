/*
 * Turns the JSON node tree of a configuration file into XML text and checks XML text for
 * well-formedness. convert() picks one of two routes by file name: varsText() writes a flat list
 * of settings straight to a string, while documentText() has convertNode() build a tree of Items
 * that writeItem() then prints. Names and values are checked before they are escaped and written,
 * and the first one XML cannot carry stops the conversion. The caller's text is assigned only
 * after everything has passed, so a refusal leaves it as it was; the reason goes to error, which
 * may be null.
 */
#include "ConfigFileXml.h"

#include <QCoreApplication>
#include <QPair>
#include <QVector>
#include <QXmlStreamReader>

#include <cmath>
#include <vector>

namespace ConfigFileXml {

namespace {

// The macro only marks the literal for the translation tools; refused() looks the translation up
// at run time. The trailing space separates it from the reason appended by the callers.
const char kRefused[] = QT_TRANSLATE_NOOP("ConfigFileXml", "Cannot convert to XML: ");

QString refused()
{
    return QCoreApplication::translate("ConfigFileXml", kRefused);
}

// One item of the document being built: an element or a comment.
struct Item {
    // When set, only text is used: writeItem() returns before it looks at attributes or children.
    bool comment = false;
    QString text;  // element name or comment text
    // A list rather than a map, so attributes are written in the order they were first set.
    // setAttribute() keeps the names unique.
    QVector<QPair<QString, QString>> attributes;
    std::vector<Item> children;
};

// A member of a node as the text written for it: strings as they are,
// numbers and booleans as their JSON text, anything else as nothing.
QString memberText(const qz_json_object *node, const char *name)
{
    const qz_json_value *value = qz_json_object_get_value(node, name);
    switch (qz_json_value_get_type(value)) {
    case QZ_JSON_STRING:
        return QString::fromUtf8(qz_json_value_get_string(value));
    case QZ_JSON_INTEGER:
        return QString::number(qz_json_value_get_integer(value));
    case QZ_JSON_NUMBER: {
        const double number = qz_json_value_get_number(value);
        // Whole numbers are printed without a fraction or exponent: 3.0 gives "3", while 2.5 takes
        // the line below. The limit keeps the cast within the range of qint64; 1e15 itself is
        // printed as "1e+15".
        if (std::floor(number) == number && std::fabs(number) < 1e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 15);
    }
    case QZ_JSON_BOOLEAN:
        return qz_json_value_get_boolean(value) == 1 ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

QString shortened(const QString &text)
{
    // Keeps quoted input in messages to 40 characters: 41 become 37 plus "...".
    return text.size() > 40 ? text.left(37) + QStringLiteral("...") : text;
}

bool checkText(const QString &text, QString *error)
{
    if (isXmlText(text))
        return true;
    if (error)
        *error = refused() + QCoreApplication::translate("ConfigFileXml", "\"%1\" holds a character that XML cannot carry").arg(shortened(text));
    return false;
}

bool isNameStart(uint c)
{
    // These are the name start characters of XML 1.0 without the colon, so a prefixed name such as
    // "a:b" is refused.
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6)
        || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
        || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
        || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
        || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(uint c)
{
    // Digits, "-" and "." are accepted only after the first character: "X-PRE-PROCESS" passes,
    // "1st" does not.
    return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Sets attribute name of element to value (in place when it is there
// already); an empty name or value sets nothing.
bool setAttribute(Item &element, const QString &name, const QString &value, QString *error)
{
    if (name.isEmpty() || value.isEmpty())
        return true;
    if (!isXmlName(name)) {
        if (error)
            *error = refused()
                + QCoreApplication::translate("ConfigFileXml", "\"%1\" is not a valid attribute name (element %2)").arg(shortened(name), element.text);
        return false;
    }
    if (!checkText(value, error))
        return false;
    // XML forbids two attributes of the same name in one element, so a later value replaces the
    // earlier one. With name="a" already set, a custom "name=b" gives name="b" in the old
    // position.
    for (QPair<QString, QString> &attribute : element.attributes) {
        if (attribute.first == name) {
            attribute.second = value;
            return true;
        }
    }
    element.attributes.append(qMakePair(name, value));
    return true;
}

// Splits "a=1;b=2" into attributes. Only the first "=" of a piece divides it, so "x=a=b" sets x to
// "a=b"; a value cannot contain ";" as there is no escape for it. Blanks are not trimmed: in "a=1;
// b=2" the second name is " b", which setAttribute() refuses.
bool setCustomAttributes(Item &element, const QString &custom, QString *error)
{
    int start = 0;
    while (start < custom.size()) {
        int end = custom.indexOf(QLatin1Char(';'), start);
        if (end < 0)
            end = custom.size();
        const QString piece = custom.mid(start, end - start);
        // Moved on before the piece is examined, because the continue below would otherwise repeat
        // the same piece forever.
        start = end + 1;
        const int equals = piece.indexOf(QLatin1Char('='));
        // Skips pieces without "=" and pieces with nothing before it.
        if (equals <= 0)
            continue;
        if (!setAttribute(element, piece.left(equals), piece.mid(equals + 1), error))
            return false;
    }
    return true;
}

// Appends the node and its descendants to parent, depth first. Values that are not objects are
// passed over without an error. On failure parent may already hold part of the result, so the
// caller has to discard it.
bool convertNode(const qz_json_value *value, Item &parent, int depth, QString *error)
{
    const qz_json_object *node = qz_json_value_get_object(value);
    if (!node)
        return true;
    // The root counts as level 0. The limit also bounds the recursion of writeItem(), which
    // follows the tree built here.
    if (depth > MaxDepth) {
        if (error)
            *error = refused() + QCoreApplication::translate("ConfigFileXml", "the nodes are nested deeper than %1 levels").arg(MaxDepth);
        return false;
    }

    // A node without a name produces no element: its attributes and description are dropped and
    // its children go straight into parent. A nameless root thus places its children directly
    // under the document element.
    Item *target = &parent;
    const QString name = memberText(node, "node_name");
    if (!name.isEmpty()) {
        if (!isXmlName(name)) {
            if (error)
                *error = refused() + QCoreApplication::translate("ConfigFileXml", "\"%1\" is not a valid element name").arg(shortened(name));
            return false;
        }
        Item element;
        element.text = name;
        if (!setAttribute(element, memberText(node, "first_attribute_name"), memberText(node, "first_attribute_value"),
                          error)
            || !setAttribute(element, memberText(node, "second_attribute_name"),
                             memberText(node, "second_attribute_value"), error)
            || !setCustomAttributes(element, memberText(node, "custom_attribute"), error))
            return false;
        const QString description = memberText(node, "description");
        // The description becomes a comment beside the element, pushed first so that it is printed
        // on the line above it.
        if (!description.isEmpty()) {
            if (!checkText(description, error))
                return false;
            Item comment;
            comment.comment = true;
            comment.text = description;
            parent.children.push_back(std::move(comment));
        }
        parent.children.push_back(std::move(element));
        // Taken after the move, since element no longer holds the content. The pointer stays valid
        // during the loop below because the recursion adds to the target's own children, not to
        // the vector the target lives in.
        target = &parent.children.back();
    }

    const qz_json_array *children = qz_json_object_get_array(node, "children");
    const size_t count = qz_json_array_get_count(children);
    for (size_t i = 0; i < count; ++i) {
        if (!convertNode(qz_json_array_get_value(children, i), *target, depth + 1, error))
            return false;
    }
    return true;
}

// Prints one item per line, indented by one space per level. Attribute names and element names are
// written as they are, having passed isXmlName() or being fixed in the code.
void writeItem(const Item &item, int depth, QString &out)
{
    const QString indent(depth, QLatin1Char(' '));
    if (item.comment) {
        out += indent + QStringLiteral("<!--") + commentText(item.text) + QStringLiteral("-->\n");
        return;
    }
    out += indent + QLatin1Char('<') + item.text;
    for (const QPair<QString, QString> &attribute : item.attributes)
        out += QLatin1Char(' ') + attribute.first + QStringLiteral("=\"") + escapeAttribute(attribute.second)
            + QLatin1Char('"');
    if (item.children.empty()) {
        out += QStringLiteral("/>\n");
        return;
    }
    out += QStringLiteral(">\n");
    for (const Item &child : item.children)
        writeItem(child, depth + 1, out);
    out += indent + QStringLiteral("</") + item.text + QStringLiteral(">\n");
}

}  // namespace

bool isXmlName(const QString &name)
{
    const QVector<uint> points = name.toUcs4();
    if (points.isEmpty() || !isNameStart(points.first()))
        return false;
    for (uint c : points) {
        if (!isNameChar(c))
            return false;
    }
    // toUcs4() turns a lone surrogate into U+FFFD, which is a name character:
    // compare the round trip to catch it.
    if (QString::fromUcs4(points.constData(), points.size()) != name)
        return false;
    // Readers that follow the older name classes of XML 1.0 refuse some of
    // the characters above (U+FFFD among them): the name must pass one too.
    QXmlStreamReader reader(QLatin1Char('<') + name + QStringLiteral("/>"));
    // atEnd() also becomes true after an error, so the loop ends for a refused name too.
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

// Below 0x20 only tab, line feed and carriage return are allowed; XML 1.0 cannot carry the other
// control characters even as references, so escaping would not help.
bool isXmlText(const QString &text)
{
    const QVector<uint> points = text.toUcs4();
    for (uint c : points) {
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
            || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed)
            return false;
    }
    // A lone surrogate has become the permitted U+FFFD by now and shows up only as a difference
    // here.
    return QString::fromUcs4(points.constData(), points.size()) == text;
}

// Prepares a value for double quotes, so ">" and the apostrophe can stay. Tabs and line breaks are
// written as references because an XML parser turns raw ones in an attribute into spaces.
// Forbidden characters pass through unchanged; callers run checkText() first.
QString escapeAttribute(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\t':
            out += QStringLiteral("&#x9;");
            break;
        case '\n':
            out += QStringLiteral("&#xa;");
            break;
        case '\r':
            out += QStringLiteral("&#xd;");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// XML allows neither "--" inside a comment nor "-" right before its end, so blanks are put in:
// "a--b" becomes "a- -b" and "x-" becomes "x- ". Looking at the end of out, not of text, handles
// longer runs as well: "---" becomes "- - - ".
QString commentText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == QLatin1Char('-') && out.endsWith(QLatin1Char('-')))
            out += QLatin1Char(' ');
        out += c;
    }
    if (out.endsWith(QLatin1Char('-')))
        out += QLatin1Char(' ');
    return out;
}

// Reads only the direct children of root, and unlike writeItem() ends its lines with CR LF.
bool varsText(const qz_json_value *root, QString *text, QString *error)
{
    QString out = QStringLiteral("<include>\r\n");
    const qz_json_array *children = qz_json_object_get_array(qz_json_value_get_object(root), "children");
    const size_t count = qz_json_array_get_count(children);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_object *node = qz_json_array_get_object(children, i);
        if (!node)
            continue;
        // Written before the tests below, so a node that yields no setting still leaves its
        // description as a comment.
        const QString description = memberText(node, "description");
        if (!description.isEmpty()) {
            if (!checkText(description, error))
                return false;
            out += QStringLiteral(" <!--") + commentText(description) + QStringLiteral("-->\r\n");
        }
        if (memberText(node, "first_attribute_value") != QLatin1String("set"))
            continue;
        const QString assignment = memberText(node, "second_attribute_value");
        // The first "=" separates name and value, and both are trimmed: " x = a=b " gives x and
        // "a=b". An empty value is kept and written as "x=", an empty name skips the node.
        const int equals = assignment.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = assignment.left(equals).trimmed();
        const QString value = assignment.mid(equals + 1).trimmed();
        if (name.isEmpty())
            continue;
        if (!checkText(name, error) || !checkText(value, error))
            return false;
        out += QStringLiteral(" <X-PRE-PROCESS cmd=\"set\" data=\"") + escapeAttribute(name) + QLatin1Char('=')
            + escapeAttribute(value) + QStringLiteral("\"/>\r\n");
    }
    out += QStringLiteral("</include>");
    *text = out;
    return true;
}

// Wraps the converted nodes in one document element: "a.conf" gives a configuration element with
// name="a.conf", other names a plain include.
bool documentText(const qz_json_value *root, const QString &fileName, QString *text, QString *error)
{
    Item document;
    if (fileName.endsWith(QLatin1String(".conf"))) {
        document.text = QStringLiteral("configuration");
        if (!setAttribute(document, QStringLiteral("name"), fileName, error))
            return false;
    } else {
        document.text = QStringLiteral("include");
    }
    if (!convertNode(root, document, 0, error))
        return false;
    QString out;
    writeItem(document, 0, out);
    *text = out;
    return true;
}

bool convert(const qz_json_value *root, const QString &fileName, QString *text, QString *error)
{
    // Compares the whole name, case included: "vars.conf" takes the general route.
    if (fileName == QLatin1String("vars"))
        return varsText(root, text, error);
    return documentText(root, fileName, text, error);
}

}  // namespace ConfigFileXml

// Reads the text to its end or to the first error, so line, column and reason describe that first
// error only. Without one the result is returned with its default values.
ConfigFileXml::WellFormed ConfigFileXml::checkWellFormed(const QString &text)
{
    QXmlStreamReader reader(text);
    while (!reader.atEnd())
        reader.readNext();
    WellFormed result;
    if (!reader.hasError())
        return result;
    result.ok = false;
    result.line = reader.lineNumber();
    // The character the reader stopped at: the last one it read (the first
    // of the line when it read none).
    result.column = qMax<qint64>(1, reader.columnNumber());
    result.reason = reader.errorString();
    return result;
}
