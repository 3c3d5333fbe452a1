/*
 * Loads attribute templates from a file or, failing that, from a stored field, and supplies the
 * helpers that read, walk and adjust their descriptors. A loaded document passes to the caller,
 * while descriptors and nodes stay pointers into it and are related to each other through the
 * parent links of the JSON values. Documents built for one use are entered in a mutex-guarded
 * registry, and freeing one takes it out of there first. The remaining functions turn bounds into
 * a random draw, text into a number and raw bytes into a readable name.
 */
#include "AttributeTemplate.h"

#include "StoredField.h"

#include "OrvaneApplication.h"
#include "qz_redis_json.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Longest path the base name is taken from, in UTF-8 bytes.
constexpr int kMaxTemplatePathBytes = 259;

// Cuts between characters, not inside one: a surrogate pair is measured and copied as a unit. With
// maxBytes 4, "a€€" (1 + 3 + 3 bytes) becomes "a€". The loop stops at the first character that
// does not fit, even if a later one would.
QString limitUtf8(const QString &text, int maxBytes)
{
    if (text.toUtf8().size() <= maxBytes)
        return text;
    QString result;
    int bytes = 0;
    for (int i = 0; i < text.size(); ++i) {
        int length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            length = 2;
        const int size = text.mid(i, length).toUtf8().size();
        if (bytes + size > maxBytes)
            break;
        result += text.mid(i, length);
        bytes += size;
        // The loop header adds one more, so this skips just the low half of a pair.
        i += length - 1;
    }
    return result;
}

}  // namespace

QString currentCtiDomain()
{
    OrvaneApplication *app = OrvaneApplication::instance();
    return app ? app->ctiDomain() : QString();
}

// The limit applies to the whole path before it is split, so the directory part counts towards it.
// Without a separator lastIndexOf gives -1, and mid(0) keeps everything. "conf/b.v2.json" gives
// "b.v2", and ".json" gives an empty name.
QString attributeTemplateBaseName(const QString &path)
{
    const QString limited = limitUtf8(path, kMaxTemplatePathBytes);
    const int slash = qMax(limited.lastIndexOf(QLatin1Char('/')), limited.lastIndexOf(QLatin1Char('\\')));
    QString base = limited.mid(slash + 1);
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    return base;
}

// name is completed in place, and stays so even when nothing can be loaded, so callers go on with
// the path that was really tried.
qz_json_value *loadAttributeTemplateFile(QString &name)
{
    if (name.isEmpty() || !QFileInfo::exists(name)) {
        const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
        name = dir + QLatin1Char('/') + name;
    }

    qz_json_value *root = qz_json_parse_file(QFile::encodeName(name).constData());
    if (qz_json_value_get_type(root) == QZ_JSON_OBJECT)
        return root;
    // A document whose root is an array or a scalar is not a template. It is freed here because
    // the caller gets nothing to free.
    qz_json_value_free(root);
    return nullptr;
}

qz_json_value *loadAttributeTemplate(QString &name)
{
    if (qz_json_value *root = loadAttributeTemplateFile(name))
        return root;
    // name has been completed by the file attempt by now; the base name drops the directory again,
    // so the field does not depend on where the program is installed.
    StoredField stored("cti_template@" + currentCtiDomain().toUtf8(), attributeTemplateBaseName(name).toUtf8());
    return stored.read(StoredField::Object) == StoredField::Loaded ? stored.takeValue() : nullptr;
}

QString descriptorText(const qz_json_object *descriptor, const char *key, const QString &fallback)
{
    const char *text = qz_json_object_get_string(descriptor, key);
    return text ? QString::fromUtf8(text) : fallback;
}

bool descriptorIsTrue(const qz_json_object *descriptor, const char *key)
{
    // The type is tested first, so a number 1 or a text "true" does not count as true.
    return qz_json_object_has_value_of_type(descriptor, key, QZ_JSON_BOOLEAN) == 1
           && qz_json_object_get_boolean(descriptor, key) == 1;
}

// Not the negation of descriptorIsTrue: for an absent or non-boolean member both return false,
// which lets a caller tell "switched off" from "not given".
bool descriptorIsFalse(const qz_json_object *descriptor, const char *key)
{
    return qz_json_object_has_value_of_type(descriptor, key, QZ_JSON_BOOLEAN) == 1
           && qz_json_object_get_boolean(descriptor, key) == 0;
}

QString descriptorType(const qz_json_object *descriptor)
{
    const QString type = descriptorText(descriptor, "type").toLower();
    return type.isEmpty() ? QStringLiteral("string") : type;
}

QString descriptorInputType(const qz_json_object *descriptor)
{
    const QString type = descriptorText(descriptor, "input_type").toLower();
    return type.isEmpty() ? QStringLiteral("string") : type;
}

qz_json_array *descriptorChildren(const qz_json_object *descriptor)
{
    return qz_json_object_get_array(descriptor, "children");
}

bool descriptorHasChildren(const qz_json_object *descriptor)
{
    return qz_json_array_get_count(descriptorChildren(descriptor)) > 0;
}

qz_json_value *descriptorParentNode(const qz_json_value *node, const qz_json_value *root)
{
    const qz_json_value *array = qz_json_value_get_parent(node);
    if (qz_json_value_get_type(array) != QZ_JSON_ARRAY)
        return nullptr;
    qz_json_value *owner = qz_json_value_get_parent(array);
    // An owner without a parent is the top value of its document, so a top-level node yields
    // nullptr even when root is not the value the node hangs under.
    if (!owner || owner == root || !qz_json_value_get_parent(owner))
        return nullptr;
    return owner;
}

int descriptorNodeRow(const qz_json_value *node)
{
    const qz_json_value *container = qz_json_value_get_parent(node);
    return container ? qz_json_value_index_of(container, node) : -1;
}

qz_json_value *descriptorChildNode(const qz_json_value *parent, int row)
{
    // Must come before the cast: -1 as size_t would be a huge index.
    if (row < 0)
        return nullptr;
    return qz_json_array_get_value(descriptorChildren(qz_json_value_get_object(parent)), static_cast<size_t>(row));
}

int descriptorChildNodeCount(const qz_json_value *parent)
{
    return static_cast<int>(qz_json_array_get_count(descriptorChildren(qz_json_value_get_object(parent))));
}

// Climbs from node to the top level, hence the prepend: "port" inside "server" gives
// "server.port". On failure *path is left untouched, and a null path just tests whether the node
// can be named.
bool descriptorAttributePath(const qz_json_value *node, const qz_json_value *root, QByteArray *path)
{
    QList<QByteArray> names;
    for (const qz_json_value *d = node; d; d = descriptorParentNode(d, root)) {
        const char *name = qz_json_object_get_string(qz_json_value_get_object(d), "name");
        if (!name || !*name)
            return false;
        names.prepend(QByteArray(name));
    }
    if (names.isEmpty())
        return false;
    if (path) {
        path->clear();
        for (const QByteArray &name : names) {
            if (!path->isEmpty())
                path->append('.');
            path->append(name);
        }
    }
    return true;
}

QStringList weekDayNames()
{
    return {QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
            QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六")};
}

// Since "input_type" is overwritten, a second call finds no "wday" and returns false. Candidates
// the descriptor had before are replaced by the week days.
bool expandWeekDayInput(qz_json_object *descriptor)
{
    if (descriptorInputType(descriptor) != QLatin1String("wday"))
        return false;
    const bool array = descriptorType(descriptor) == QLatin1String("array");
    qz_json_object_set_string(descriptor, "input_type", array ? "array" : "string");
    if (array)
        qz_json_object_set_boolean(descriptor, "input_selectindex", 1);
    qz_json_value *candidates = qz_json_value_init_array();
    for (const QString &day : weekDayNames())
        qz_json_array_append_string(qz_json_value_get_array(candidates), day.toUtf8().constData());
    // The object takes over the array on success; after a failed call it still belongs to this
    // function.
    if (qz_json_object_set_value(descriptor, "input_candidate", candidates) != 0)
        qz_json_value_free(candidates);
    qz_json_object_set_boolean(descriptor, "input_selectonly", 1);
    return true;
}

namespace {

// Documents built by the program for one use, keyed by their root value. A
// "later_delete" member alone proves nothing: it can come from a stored
// template, whose descriptors belong to their model.
QSet<const qz_json_value *> &oneUseDocuments()
{
    // A function-local static is built on first use, so it does not depend on the order in which
    // global objects are initialised.
    static QSet<const qz_json_value *> documents;
    return documents;
}

QMutex &oneUseLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

qz_json_object *markOneUseDescriptor(qz_json_value *document)
{
    qz_json_object *descriptor = qz_json_value_get_object(document);
    // A value inside another document is freed with that document, so it is returned unmarked.
    if (!descriptor || qz_json_value_get_parent(document))
        return descriptor;
    qz_json_object_set_boolean(descriptor, "later_delete", 1);
    const QMutexLocker locker(&oneUseLock());
    oneUseDocuments().insert(document);
    return descriptor;
}

bool freeLaterDeleteDescriptor(qz_json_object *descriptor)
{
    if (!descriptorIsTrue(descriptor, "later_delete"))
        return false;
    qz_json_value *document = qz_json_object_get_wrapping_value(descriptor);
    {
        const QMutexLocker locker(&oneUseLock());
        // remove() succeeds for one caller per registration, so two threads cannot both reach the
        // free below. The address has to leave the set before the memory is released, because a
        // later document may be given the same address.
        if (qz_json_value_get_parent(document) || !oneUseDocuments().remove(document))
            return false;
    }
    qz_json_value_free(document);
    return true;
}

QVariant jsonScalarToVariant(const qz_json_value *value)
{
    switch (qz_json_value_get_type(value)) {
    case QZ_JSON_STRING:
        return QString::fromUtf8(qz_json_value_get_string(value));
    case QZ_JSON_NUMBER:
        return qz_json_value_get_number(value);
    case QZ_JSON_BOOLEAN:
        return qz_json_value_get_boolean(value) == 1;
    default:
        return QVariant();
    }
}

namespace {

// Largest magnitude a JSON number holds as an exact integer.
constexpr double kExactIntegerLimit = 9007199254740992.0;

// Integers are taken exactly. Other numbers are cut towards zero and clamped, so that the cast to
// qint64 is defined: -2.9 gives -2, and 1e300 gives 9007199254740992. NaN has no integer value and
// yields the fallback.
qint64 boundOf(const qz_json_object *descriptor, const char *key, qint64 fallback)
{
    const qz_json_value *bound = qz_json_object_get_value(descriptor, key);
    const qz_json_type type = qz_json_value_get_type(bound);
    if (type == QZ_JSON_INTEGER)
        return static_cast<qint64>(qz_json_value_get_integer(bound));
    if (type != QZ_JSON_NUMBER)
        return fallback;
    const double cut = std::trunc(qz_json_value_get_number(bound));
    if (std::isnan(cut))
        return fallback;
    return static_cast<qint64>(qBound(-kExactIntegerLimit, cut, kExactIntegerLimit));
}

} // namespace

qint64 drawRandomDefault(const qz_json_object *descriptor)
{
    qint64 lo = boundOf(descriptor, "input_min", std::numeric_limits<qint32>::min());
    qint64 hi = boundOf(descriptor, "input_max", std::numeric_limits<qint32>::max());
    // Handled before the draw, as lo to hi - 1 would be an empty range, which the distribution
    // does not allow.
    if (lo == hi)
        return lo;
    if (lo > hi)
        std::swap(lo, hi);
    // The distribution includes both ends, so hi - 1 keeps hi itself out. Bounds of 10 and 5 are
    // swapped above and draw 5 to 9.
    std::uniform_int_distribution<qint64> draw(lo, hi - 1);
    return draw(*QRandomGenerator::system());
}

double attributeNumberFromText(const QString &text)
{
    // The exponent counts only when digits follow it, so "2em" reads as 2. " +1.5e3ms" matches "
    // +1.5e3", is trimmed, loses its plus sign and gives 1500.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0;
    QString digits = match.captured(0).trimmed();
    if (digits.startsWith(QLatin1Char('+')))
        digits.remove(0, 1);
    bool ok = false;
    const double value = QLocale::c().toDouble(digits, &ok);
    // A number too large for a double, such as "1e999", ends up as 0 and not as infinity.
    return ok && std::isfinite(value) ? value : 0;
}

QString displayFieldName(const QByteArray &name)
{
    QTextCodec *codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    const QString whole = codec->toUnicode(name.constData(), name.size(), &state);
    // remainingChars reports a sequence cut off at the end of the name, which invalidChars alone
    // would not show.
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return whole;
    // Byte by byte: the longest valid UTF-8 sequence at each position is
    // kept as text, anything else becomes an escape.
    QString shown;
    int i = 0;
    const int size = name.size();
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(name.at(i));
        // The lead byte merely proposes a length: 0xE2 >> 4 is 0xE, so 3. A continuation byte or
        // an impossible lead gives 0 and is escaped at once; otherwise the codec decides about the
        // piece.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length > 0 && i + length <= size) {
            const QByteArray piece = name.mid(i, length);
            QTextCodec::ConverterState pieceState(QTextCodec::ConvertInvalidToNull);
            const QString text = codec->toUnicode(piece.constData(), piece.size(), &pieceState);
            if (pieceState.invalidChars == 0 && pieceState.remainingChars == 0) {
                shown += text;
                i += length;
                continue;
            }
        }
        // One byte is consumed, not the proposed length, so valid text right after a broken
        // sequence survives: E2 82 41 is shown as \xE2\x82A.
        shown += QStringLiteral("\\x") + QStringLiteral("%1").arg(lead, 2, 16, QLatin1Char('0')).toUpper();
        ++i;
    }
    return shown;
}
