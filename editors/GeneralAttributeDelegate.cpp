/*
 * Builds the in-place editors of an attribute table from a JSON descriptor and carries values
 * between them and the model. createEditor puts the input widget into a container and stores on
 * it, as dynamic properties, what the later calls need, since one delegate serves many editors.
 * setEditorData fills the widget and remembers the value it then holds; a user's change goes
 * through commitContainer to the view, which calls setModelData, and that writes only a value
 * differing from the remembered one. Two flags on the container keep filling and committing from
 * setting each other off.
 */
#include "GeneralAttributeDelegate.h"

#include "ArrayEditWidget.h"
#include "AttributeTemplate.h"
#include "FileDialog.h"
#include "NowheelQComboBox.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QHash>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// The model hands out a cell's descriptor under this role, as a qz_json_object behind a void
// pointer.
constexpr int kDescriptorRole = Qt::UserRole;

// Names of dynamic properties. Those up to kInputSelectIndex are set on the container by
// createEditor, the separator and the index switch for arrays only; kActualText is set on the
// multi-select combo box itself.
const char kInputType[] = "input_type";
const char kDataType[] = "data_type";
const char kDefaultVariant[] = "default_variant";
const char kInputSeparator[] = "input_separator";
const char kInputSelectIndex[] = "input_selectindex";
const char kActualText[] = "actualtext";
// Set while the delegate fills an editor (changes then are no user edits) and
// while it commits one (the model's change notice must not refill it).
const char kFilling[] = "orvane_filling";
const char kCommitting[] = "orvane_committing";
// The value the editor held right after it was filled, or after its last
// write: handing that back is no edit, so nothing is written for it.
const char kUntouched[] = "orvane_untouched";

// These formats serve both to show a date or time and to read and write its text in the model, so
// a change here also changes what is stored. In Qt, hh without an AM/PM mark counts 24 hours, mm
// means minutes and MM the month.
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("hh:mm:ss");

// "api:" names usable in a candidate list and the tables they list.
struct CandidateApi
{
    // Compared without regard to case with the start of the text after "api:".
    const char *name;
    // A table, optionally followed by |field=value to list only the matching records.
    const char *reference;
};
const CandidateApi kCandidateApis[] = {
    { "GetExtenNames", "cti_exten" },
    { "GetLineNames", "cti_line" },
    { "GetLineGroupNames", "cti_line_group" },
    { "GetQueueDialerTaskNames", "cti_queue_dialer_task" },
    { "GetScheduleDialerConfigNames", "cti_schedule_dialer_config" },
    { "GetAcdNames", "cti_acd" },
    { "GetGatewayNames", "cti_gateway" },
    { "GetDialplanExtensionNames", "cti_dialplan_extension" },
    { "GetDialplanContextNames", "cti_dialplan_context" },
    { "ListAllAudiofilenamesFromRedis", "cti_audiofile_info|type=file" },
};

// Marks a candidate that stands for the keys of a table. The api names are rewritten to this form,
// so one path resolves both.
const QString kHashKeysPrefix = QStringLiteral("redis_hash_keys.");

// Asked before a number is read, so that an absent limit can be told from a limit of 0.
bool hasNumber(const qz_json_object *descriptor, const char *key)
{
    return qz_json_object_has_value_of_type(descriptor, key, QZ_JSON_NUMBER) == 1;
}

// Converting a double outside the range of int is undefined behaviour in C++, so both ends are
// handled before the cast. Fractions are dropped toward zero: 2.9 gives 2 and -2.9 gives -2, while
// 1e12 gives INT_MAX and NaN gives 0.
int boundToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(std::trunc(value));
}

// False are empty text, "0" and "false" in any case; all other text, such as "no" or "0.0", counts
// as true.
bool textIsTrue(const QString &text)
{
    return !(
        text.isEmpty() || text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

QString hashKey(const QString &table)
{
    return table + QLatin1Char('@') + currentCtiDomain();
}

// Field names of the hash <table>@<domain>, in reply order.
void appendHashKeys(QStringList &out, const QString &table)
{
    qz_redis_context *context = qz_redis_default();
    if (!context)
        return;
    const QByteArray key = hashKey(table).toUtf8();
    redisReply *reply = qz_redis_command(context, "HKEYS %s", key.constData());
    // A failed command or a reply of another type adds nothing, so the caller gets a shorter list
    // and no error.
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i < reply->elements; ++i) {
            const redisReply *element = reply->element[i];
            if (element && element->type == REDIS_REPLY_STRING)
                out.append(QString::fromUtf8(element->str, static_cast<int>(element->len)));
        }
    }
    if (reply)
        qz_redis_free_reply(context, reply);
}

// Field names of the hash <table>@<domain> whose JSON object value holds the
// string member field equal to wanted.
void appendMatchingHashKeys(QStringList &out, const QString &table, const QString &field, const QString &wanted)
{
    if (!qz_redis_default())
        return;
    const QByteArray key = hashKey(table).toUtf8();
    // One HGETALL brings the whole hash, so the records are filtered here without a further round
    // trip for each of them.
    qz_json_value *all = qz_redis_command_json("HGETALL %s", key.constData());
    const qz_json_object *object = qz_json_value_get_object(all);
    const QByteArray fieldName = field.toUtf8();
    const QByteArray wantedText = wanted.toUtf8();
    const size_t count = qz_json_object_get_count(object);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_object *record = qz_json_value_get_object(qz_json_object_get_value_at(object, i));
        // A null value is passed over; otherwise the comparison is exact, including case.
        const char *value = qz_json_object_get_string(record, fieldName.constData());
        if (value && wantedText == value)
            out.append(QString::fromUtf8(qz_json_object_get_name(object, i)));
    }
    qz_json_value_free(all);
}

// Turns one part of a comma-separated candidate text into items. Plain text becomes one item.
// "api:GetExtenNames" becomes "redis_hash_keys.cti_exten" and adds the field names of that hash;
// "api:ListAllAudiofilenamesFromRedis" becomes "redis_hash_keys.cti_audiofile_info|type=file" and
// adds only the names whose record has a type equal to "file".
void resolveCandidate(QStringList &out, QString part)
{
    if (part.startsWith(QLatin1String("api:"))) {
        part.remove(0, 4);
        for (const CandidateApi &api : kCandidateApis) {
            const QString name = QLatin1String(api.name);
            if (part.startsWith(name, Qt::CaseInsensitive)) {
                // What follows the name is kept, so "api:GetAcdNames|a=b" becomes
                // "redis_hash_keys.cti_acd|a=b".
                part = kHashKeysPrefix + QLatin1String(api.reference) + part.mid(name.size());
                break;
            }
        }
    }
    // An api name that is not in the table arrives here without its "api:" and is listed as plain
    // text.
    if (!part.startsWith(kHashKeysPrefix)) {
        out.append(part);
        return;
    }
    const QString reference = part.mid(kHashKeysPrefix.size());
    const int bar = reference.lastIndexOf(QLatin1Char('|'));
    if (bar < 0) {
        appendHashKeys(out, reference);
        return;
    }
    const QStringList condition = reference.mid(bar + 1).split(QLatin1Char('='), Qt::SkipEmptyParts);
    // A condition that is not one field=value pair lists nothing, rather than the whole table.
    if (condition.size() != 2)
        return;
    appendMatchingHashKeys(out, reference.left(bar), condition.at(0), condition.at(1));
}

// Splits a candidate into its item text and tool tip.
void splitCandidate(const QString &candidate, QString *text, QString *toolTip)
{
    // For example "8001\r\nFront desk" gives the item 8001 with the tool tip Front desk. Only the
    // first line break splits, so a tool tip may have several lines.
    const int lineBreak = candidate.indexOf(QLatin1Char('\n'));
    if (lineBreak < 0) {
        *text = candidate;
        toolTip->clear();
        return;
    }
    *text = candidate.left(lineBreak);
    if (text->endsWith(QLatin1Char('\r')))
        text->chop(1);
    *toolTip = candidate.mid(lineBreak + 1);
}

void addCandidateItems(QComboBox *combo, const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        QString text, toolTip;
        splitCandidate(candidate, &text, &toolTip);
        combo->addItem(text);
        if (!toolTip.isEmpty())
            combo->setItemData(combo->count() - 1, toolTip, Qt::ToolTipRole);
    }
}

void applyMaskAndEchoMode(QLineEdit *edit, const qz_json_object *descriptor)
{
    if (qz_json_object_has_value_of_type(descriptor, "input_mask", QZ_JSON_STRING) == 1)
        edit->setInputMask(descriptorText(descriptor, "input_mask"));
    if (hasNumber(descriptor, "input_echomode")) {
        const int mode = boundToInt(qz_json_object_get_number(descriptor, "input_echomode"));
        // The modes above Normal are 1 to 3 in QLineEdit; 0 and numbers outside that range leave
        // the edit as it is.
        if (mode >= QLineEdit::NoEcho && mode <= QLineEdit::PasswordEchoOnEdit)
            edit->setEchoMode(static_cast<QLineEdit::EchoMode>(mode));
    }
}

// Looks at direct children only. A combo box and a spin box have a line edit of their own inside,
// and a deeper search would take that for the input widget. A null container gives null.
template <typename T> T *directChild(QWidget *container)
{
    return container ? container->findChild<T *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// The delegate creates a NowheelQComboBox for multi-select lists and a plain QComboBox for the
// others, so the class tells them apart.
bool isMultiSelect(QComboBox *combo)
{
    return qobject_cast<NowheelQComboBox *>(combo) != nullptr;
}

QStandardItemModel *multiSelectModel(QComboBox *combo)
{
    return qobject_cast<QStandardItemModel *>(combo->model());
}

// Keeps "actualtext" in step with the check state of one item of the
// multi-select list: the checked texts in the order they were checked.
void multiSelectCheckChanged(QComboBox *combo, const QModelIndex &index, const QString &separator)
{
    QString actual = combo->property(kActualText).toString();
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QString inner = separator + text + separator;
    if (checked) {
        // Separators are compared along with the text, so that it is found only as a whole part:
        // in "10,20" the text "1" is not present, although it occurs inside "10".
        const bool present = actual.endsWith(separator + text) || actual.startsWith(text + separator) || actual == text
            || actual.contains(inner);
        if (!present) {
            if (!actual.isEmpty())
                actual += separator;
            actual += text;
        }
    } else if (actual.endsWith(separator + text)) {
        actual.chop(text.size() + separator.size());
    } else if (actual.startsWith(text + separator)) {
        actual.remove(0, text.size() + separator.size());
    } else if (actual == text) {
        actual.clear();
    } else {
        // The text stands between two others, so one separator has to remain: unchecking b in
        // "a,b,c" turns ",b," into "," and leaves "a,c". At either end, the text goes together
        // with its one separator.
        actual.replace(inner, separator);
    }
    combo->setProperty(kActualText, actual);
    // Taken before the index is cleared, which empties the line edit. When the last checked text
    // is unchecked, actual is empty too and setEditText would have nothing to change; only this
    // earlier text then shows that a notice is due.
    const QString before = combo->lineEdit()->text();
    if (combo->currentIndex() != -1) {
        // Quietly: the picked item's text is no value of its own. This also
        // empties the line edit.
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(-1);
    }
    // setEditText makes the combo box emit currentTextChanged by itself, so the signal is emitted
    // by hand only in the other branch. Either way one check leads to one commit.
    if (combo->lineEdit()->text() != actual)
        combo->setEditText(actual);
    else if (before != actual)
        emit combo->currentTextChanged(actual);
}

// The serializer's buffer is copied into the QString before it is freed. A failed serialization
// gives a null string.
QString compactJson(qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    const QString result = text ? QString::fromUtf8(text) : QString();
    qz_json_free_serialized_string(text);
    return result;
}

} // namespace

GeneralAttributeDelegate::GeneralAttributeDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

// An array lists its strings as they are, without the empty ones. A string is split at commas and
// each part is resolved, which may query Redis, so a call can take a round trip. Other types give
// no candidates, and createEditor then makes a plain line edit for a string input.
QStringList GeneralAttributeDelegate::candidateList(const qz_json_object *descriptor)
{
    QStringList out;
    const qz_json_value *candidates = qz_json_object_get_value(descriptor, "input_candidate");
    switch (qz_json_value_get_type(candidates)) {
    case QZ_JSON_ARRAY: {
        const qz_json_array *array = qz_json_value_get_array(candidates);
        const size_t count = qz_json_array_get_count(array);
        for (size_t i = 0; i < count; ++i) {
            const char *text = qz_json_array_get_string(array, i);
            if (text && *text)
                out.append(QString::fromUtf8(text));
        }
        break;
    }
    case QZ_JSON_STRING: {
        const QStringList parts
            = QString::fromUtf8(qz_json_value_get_string(candidates)).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &part : parts)
            resolveCandidate(out, part);
        break;
    }
    default:
        break;
    }
    return out;
}

// Gives the descriptor's default converted for its data type; an invalid QVariant means that there
// is none. A text default follows the type: "0" becomes false for a boolean and stays "0" for a
// string. Where the default is random, two calls may give different numbers, so a caller that
// needs one value must keep it.
QVariant GeneralAttributeDelegate::defaultValue(const qz_json_object *descriptor)
{
    const qz_json_value *value = qz_json_object_get_value(descriptor, "value");
    const QString type = descriptorType(descriptor);
    switch (qz_json_value_get_type(value)) {
    case QZ_JSON_STRING: {
        QString text = QString::fromUtf8(qz_json_value_get_string(value));
        if (text.isEmpty())
            return QVariant();
        // Drawn as loading draws it: the restore button must never store
        // the word itself.
        if (text.compare(QLatin1String("random"), Qt::CaseInsensitive) == 0)
            text = QString::number(drawRandomDefault(descriptor));
        // A drawn number arrives here as text, so it is converted by type just like a written
        // default.
        if (type == QLatin1String("boolean"))
            return textIsTrue(text);
        if (type == QLatin1String("number"))
            return attributeNumberFromText(text);
        if (type == QLatin1String("string") || type == QLatin1String("array"))
            return text;
        return QVariant();
    }
    case QZ_JSON_NUMBER:
        return qz_json_value_get_number(value);
    case QZ_JSON_BOOLEAN:
        return qz_json_value_get_boolean(value) == 1;
    case QZ_JSON_ARRAY:
        // An array attribute's default restores as the JSON text its model edits.
        if (type == QLatin1String("array"))
            return compactJson(const_cast<qz_json_value *>(value));
        return QVariant();
    default:
        return QVariant();
    }
}

QWidget *GeneralAttributeDelegate::createEditor(
    QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    if (!index.isValid())
        return nullptr;

    // Qt declares createEditor const, while the slot and the closeEditor signal used below need a
    // non-const delegate.
    auto *self = const_cast<GeneralAttributeDelegate *>(this);
    auto *descriptor = static_cast<qz_json_object *>(index.data(kDescriptorRole).value<void *>());
    const QString inputType = descriptorInputType(descriptor);
    const QString dataType = descriptorType(descriptor);
    const QString alignment = descriptorText(descriptor, "alignment").toLower();

    // The input widget is made a direct child of this container, which directChild relies on
    // later. An input type that none of the branches knows leaves the container without one.
    auto *container = new QWidget(parent);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(0);
    // Center puts stretch on both sides, right before the widget and left after it; other
    // alignments add none.
    if (alignment == QLatin1String("center") || alignment == QLatin1String("right"))
        layout->addStretch();

    // The handlers below may run when the view has already dropped the editor, or may cause it to
    // be dropped. The guard is null from then on, and commitContainer returns at once for null.
    const QPointer<QWidget> guard(container);
    auto commit = [this, guard] { commitContainer(guard.data()); };
    const bool selectOnly = descriptorIsTrue(descriptor, "input_selectonly");
    ArrayEditWidget *arrayEditor = nullptr;

    if (inputType == QLatin1String("string")) {
        const QStringList candidates = candidateList(descriptor);
        if (candidates.isEmpty()) {
            auto *edit = new QLineEdit(container);
            applyMaskAndEchoMode(edit, descriptor);
            connect(edit, &QLineEdit::editingFinished, this, commit);
            layout->addWidget(edit);
            container->setFocusProxy(edit);
        } else if (selectOnly) {
            auto *combo = new QComboBox(container);
            addCandidateItems(combo, candidates);
            // Connected after the items are added: the first item added to a non-editable combo
            // box becomes the current one, and that change must not be committed as the user's
            // choice.
            connect(combo, &QComboBox::currentTextChanged, self, &GeneralAttributeDelegate::currentTextChanged);
            layout->addWidget(combo);
            container->setFocusProxy(combo);
        } else {
            auto *combo = new QComboBox(container);
            combo->setEditable(true);
            // By default Enter would add the typed text to the list as a new item.
            combo->setInsertPolicy(QComboBox::NoInsert);
            addCandidateItems(combo, candidates);
            applyMaskAndEchoMode(combo->lineEdit(), descriptor);
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this, commit);
            // Picking a candidate is a finished edit as well.
            connect(combo, QOverload<int>::of(&QComboBox::activated), this, commit);
            layout->addWidget(combo);
            container->setFocusProxy(combo);
        }
    } else if (inputType == QLatin1String("integer")) {
        auto *spin = new QSpinBox(container);
        // A spin box covers 0 to 99 unless told otherwise, so a limit missing from the descriptor
        // is replaced by the end of the int range. Otherwise a stored 500 would be clipped to 99.
        const int low = hasNumber(descriptor, "input_min")
            ? boundToInt(qz_json_object_get_number(descriptor, "input_min"))
            : INT_MIN;
        const int high = hasNumber(descriptor, "input_max")
            ? boundToInt(qz_json_object_get_number(descriptor, "input_max"))
            : INT_MAX;
        spin->setRange(low, high);
        connect(spin, &QAbstractSpinBox::editingFinished, this, commit);
        layout->addWidget(spin);
        container->setFocusProxy(spin);
    } else if (inputType == QLatin1String("double")) {
        auto *spin = new QDoubleSpinBox(container);
        // The box rounds to two decimals: a stored 1.239 shows as 1.24. The untouched check in
        // setModelData keeps the stored number as long as the user does not edit it.
        spin->setDecimals(2);
        const double low
            = hasNumber(descriptor, "input_min") ? qz_json_object_get_number(descriptor, "input_min") : -DBL_MAX;
        const double high
            = hasNumber(descriptor, "input_max") ? qz_json_object_get_number(descriptor, "input_max") : DBL_MAX;
        spin->setRange(low, high);
        connect(spin, &QAbstractSpinBox::editingFinished, this, commit);
        layout->addWidget(spin);
        container->setFocusProxy(spin);
    } else if (inputType == QLatin1String("datetime") || inputType == QLatin1String("date")
        || inputType == QLatin1String("time")) {
        // QDateEdit and QTimeEdit derive from QDateTimeEdit, so filling and reading find all three
        // by this one class.
        QDateTimeEdit *edit;
        if (inputType == QLatin1String("datetime")) {
            edit = new QDateTimeEdit(container);
            edit->setDisplayFormat(kDateTimeFormat);
        } else if (inputType == QLatin1String("date")) {
            edit = new QDateEdit(container);
            edit->setDisplayFormat(kDateFormat);
        } else {
            edit = new QTimeEdit(container);
            edit->setDisplayFormat(kTimeFormat);
        }
        connect(edit, &QAbstractSpinBox::editingFinished, this, commit);
        layout->addWidget(edit);
        container->setFocusProxy(edit);
    } else if (inputType == QLatin1String("boolean")) {
        auto *check = new QCheckBox(container);
        check->setTristate(descriptorIsTrue(descriptor, "input_tristate"));
        // Shown, not changed, where the model keeps the value read-only.
        check->setEnabled(index.flags().testFlag(Qt::ItemIsEditable));
        // Filling the box can emit stateChanged as well; commitContainer ignores it while kFilling
        // is set.
        connect(check, &QCheckBox::stateChanged, this, commit);
        layout->addWidget(check);
    } else if (inputType == QLatin1String("file")) {
        auto *edit = new QLineEdit(container);
        auto *browse = new QToolButton(container);
        browse->setText(QStringLiteral("..."));
        browse->setFocusProxy(edit);
        const QString filter = descriptorText(descriptor, "input_filter");
        const QPointer<QLineEdit> editGuard(edit);
        connect(browse, &QToolButton::clicked, this, [editGuard, filter, commit] {
            // Events are handled while the dialog is open and the view may close this editor
            // meanwhile, so the line edit is used only after another look at its guard. An empty
            // path changes nothing.
            const QString path = FileDialog::getOpenFileName(nullptr, QString(), QString(), filter);
            if (path.isEmpty() || !editGuard)
                return;
            editGuard->setText(path);
            editGuard->setFocus();
            // setText does not emit editingFinished, so the picked path is handed over here.
            commit();
        });
        connect(edit, &QLineEdit::editingFinished, this, commit);
        layout->addWidget(edit);
        layout->addWidget(browse);
        container->setFocusProxy(edit);
    } else if (inputType == QLatin1String("array")) {
        QString separator = descriptorText(descriptor, "input_separator");
        // The fallback to a comma is made once, here; the property then gives the same separator
        // to setEditorData and editorValue, which must split and join alike.
        if (separator.isEmpty())
            separator = QStringLiteral(",");
        container->setProperty(kInputSeparator, separator);
        if (selectOnly) {
            container->setProperty(kInputSelectIndex, descriptorIsTrue(descriptor, "input_selectindex"));
            auto *combo = new NowheelQComboBox(container);
            auto *items = new QStandardItemModel(combo);
            for (const QString &candidate : candidateList(descriptor)) {
                QString text, toolTip;
                splitCandidate(candidate, &text, &toolTip);
                auto *item = new QStandardItem(text);
                if (!toolTip.isEmpty())
                    item->setToolTip(toolTip);
                item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                item->setCheckState(Qt::Unchecked);
                items->appendRow(item);
            }
            combo->setModel(items);
            // Editable only so that the line edit can show the joined texts; typing is shut off
            // below. setCompleter has to follow setEditable, because an editable combo box brings
            // a completer of its own and a non-editable one accepts none.
            combo->setEditable(true);
            combo->setCompleter(nullptr);
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->lineEdit()->setReadOnly(true);
            // A combo box may make an item current when it gets its model. Index -1 says that the
            // text shown is the joined one, and currentTextChanged commits a multi-select list
            // only in that state.
            combo->setCurrentIndex(-1);
            combo->setProperty(kActualText, QString());
            connect(items, &QStandardItemModel::dataChanged, combo,
                [combo, separator](const QModelIndex &topLeft, const QModelIndex &, const QVector<int> &roles) {
                    // Takes pure check-state changes; a changed text or tool tip comes with other
                    // roles and leaves the joined text alone.
                    if (roles == QVector<int> { Qt::CheckStateRole })
                        multiSelectCheckChanged(combo, topLeft, separator);
                });
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), combo, [combo](int row) {
                // Picking a row puts that row's text into the line edit, so the joined text is put
                // back at once. The index is still the picked row at this point, so
                // currentTextChanged ignores this change too.
                if (row >= 0)
                    combo->setEditText(combo->property(kActualText).toString());
            });
            connect(combo, &QComboBox::currentTextChanged, self, &GeneralAttributeDelegate::currentTextChanged);
            layout->addWidget(combo);
            container->setFocusProxy(combo);
            // Opens the list shortly after control has returned to the event loop, when the view
            // has had a chance to place the editor. With combo as the context object, the call is
            // dropped if the editor is gone by then.
            QTimer::singleShot(10, combo, &QComboBox::showPopup);
        } else {
            const QString columns = descriptorText(descriptor, "input_column");
            arrayEditor = new ArrayEditWidget(dataType == QLatin1String("array") ? QString() : separator, columns,
                candidateList(descriptor), descriptorText(descriptor, "input_filter"), container);
            connect(arrayEditor, &ArrayEditWidget::commitData, this, commit);
            // The view listens to the delegate, not to the widget, so the request is passed on as
            // the delegate's own signal, naming the container as the editor.
            connect(arrayEditor, &ArrayEditWidget::closeEditor, this, [self, guard] {
                if (guard)
                    emit self->closeEditor(guard.data(), QAbstractItemDelegate::NoHint);
            });
            layout->addWidget(arrayEditor);
            container->setFocusProxy(arrayEditor);
        }
    }

    if (alignment == QLatin1String("center") || alignment == QLatin1String("left"))
        layout->addStretch();

    // Worked out once and kept on the container, so that with a random default the number filled
    // into the editor and the one the restore button stores are the same.
    const QVariant defaultVariant = defaultValue(descriptor);
    container->setProperty(kDefaultVariant, defaultVariant);
    container->setProperty(kInputType, inputType);
    container->setProperty(kDataType, dataType);

    if (descriptorIsTrue(descriptor, "restor")) {
        if (arrayEditor) {
            arrayEditor->setDefaultValue(defaultVariant.toString());
        } else {
            auto *restore = new QToolButton(container);
            restore->setText(QStringLiteral("⤴"));
            restore->setToolTip(tr("Restore default values"));
            // A persistent index follows its row when others are inserted or removed, and turns
            // invalid when the row itself goes. A plain QModelIndex kept until the click could
            // point to the wrong row.
            const QPersistentModelIndex target(index);
            connect(restore, &QToolButton::clicked, this, [self, guard, target] {
                if (!guard || !target.isValid())
                    return;
                auto *model = const_cast<QAbstractItemModel *>(target.model());
                // Writes straight to the model, past the untouched check in setModelData, so the
                // default is stored even when the editor already shows it. The model's notice may
                // make the view delete the editor, hence the second look at guard.
                model->setData(target, guard->property(kDefaultVariant), Qt::EditRole);
                if (!guard)
                    return;
                // The refill also makes the restored value the untouched one, so closing the
                // editor afterwards does not write it again.
                self->setEditorData(guard.data(), target);
                emit self->closeEditor(guard.data(), QAbstractItemDelegate::NoHint);
            });
            layout->addWidget(restore);
        }
    }

    // Comes last because the descriptor is read up to here. The widgets and handlers hold copies
    // of what they need, such as the filter and the separator, and do not go back to it.
    freeLaterDeleteDescriptor(descriptor);
    return container;
}

void GeneralAttributeDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::destroyEditor(editor, index);
}

// Asks the view to store the editor's value. commitData makes the view call setModelData, and the
// model's dataChanged may then bring it to setEditorData for the same editor, which returns early
// while kCommitting is set. Without the flag, that refill could reset the text and cursor under
// the user's hands. The commit may also delete the container, so the flag is cleared through a
// guard.
void GeneralAttributeDelegate::commitContainer(QWidget *container) const
{
    if (!container || container->property(kFilling).toBool())
        return;
    const QPointer<QWidget> guard(container);
    container->setProperty(kCommitting, true);
    emit const_cast<GeneralAttributeDelegate *>(this)->commitData(container);
    if (guard)
        guard->setProperty(kCommitting, false);
}

// Finds the combo box through sender(), so it has to be reached through a signal connection from
// that box and not by a plain call.
void GeneralAttributeDelegate::currentTextChanged(const QString &text)
{
    Q_UNUSED(text)
    auto *combo = qobject_cast<QComboBox *>(sender());
    if (!combo)
        return;
    // A multi-select list shows a single item's text for a moment when one
    // is picked; only its own joined text is a value.
    if (isMultiSelect(combo) && combo->currentIndex() >= 0)
        return;
    // The combo boxes are created as children of the container, so the parent widget is the editor
    // known to the view.
    commitContainer(combo->parentWidget());
}

// Fills the input widget from the model, or from the default kept by createEditor when the model
// has no value. The branches follow the input type, which chooses the widget; the data type
// decides how the value is read. editorValue is the counterpart, and a change of form in one needs
// the same change in the other.
void GeneralAttributeDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (!editor || !index.isValid() || editor->property(kCommitting).toBool())
        return;
    QVariant value = index.data(Qt::EditRole);
    if (!value.isValid())
        value = editor->property(kDefaultVariant);

    const QString inputType = editor->property(kInputType).toString();
    const QString dataType = editor->property(kDataType).toString();
    // From here to the end, signals of the widgets do not lead to a commit, because
    // commitContainer checks this flag.
    editor->setProperty(kFilling, true);

    if (inputType == QLatin1String("string")) {
        if (auto *combo = directChild<QComboBox>(editor)) {
            // A number edited through a list is the position of the item, not its text: 2 shows
            // the third candidate. Otherwise the text is looked up, and a select-only list keeps
            // its current item when no candidate matches.
            if (dataType == QLatin1String("number"))
                combo->setCurrentIndex(value.toInt());
            else
                combo->setCurrentText(value.toString());
        } else if (auto *edit = directChild<QLineEdit>(editor)) {
            edit->setText(value.toString());
        }
    } else if (inputType == QLatin1String("file")) {
        if (auto *edit = directChild<QLineEdit>(editor))
            edit->setText(value.toString());
    } else if (inputType == QLatin1String("integer")) {
        if (auto *spin = directChild<QSpinBox>(editor))
            spin->setValue(value.toInt());
    } else if (inputType == QLatin1String("double")) {
        if (auto *spin = directChild<QDoubleSpinBox>(editor))
            spin->setValue(value.toDouble());
    } else if (inputType == QLatin1String("datetime") || inputType == QLatin1String("date")
        || inputType == QLatin1String("time")) {
        if (auto *edit = directChild<QDateTimeEdit>(editor)) {
            const QString text = value.toString();
            // The present moment is shown only for a missing or empty value. Text in the display
            // format is tried first, and then QVariant's own conversion, which also reads a value
            // already held as a date or time and ISO text.
            const bool empty = value.isNull() || (value.type() == QVariant::String && text.isEmpty());
            if (inputType == QLatin1String("datetime")) {
                QDateTime when = QDateTime::fromString(text, kDateTimeFormat);
                if (!when.isValid())
                    when = value.toDateTime();
                edit->setDateTime(empty ? QDateTime::currentDateTime() : when);
            } else if (inputType == QLatin1String("date")) {
                QDate day = QDate::fromString(text, kDateFormat);
                if (!day.isValid())
                    day = value.toDate();
                edit->setDate(empty ? QDate::currentDate() : day);
            } else {
                QTime time = QTime::fromString(text, kTimeFormat);
                if (!time.isValid())
                    time = value.toTime();
                edit->setTime(empty ? QTime::currentTime() : time);
            }
        }
    } else if (inputType == QLatin1String("boolean")) {
        if (auto *check = directChild<QCheckBox>(editor)) {
            // A value is still invalid here only when both the model and the descriptor give none;
            // a two-state box shows that as unchecked. For a data type other than boolean, a
            // tristate box takes the state number: 1 shows the partial state, and 5 is bounded to
            // 2, checked.
            if (!check->isTristate()) {
                check->setChecked(value.toBool());
            } else if (dataType == QLatin1String("boolean")) {
                // Not set is the third state; false stays what it says.
                if (!value.isValid())
                    check->setCheckState(Qt::PartiallyChecked);
                else
                    check->setCheckState(value.toBool() ? Qt::Checked : Qt::Unchecked);
            } else if (!value.isValid()) {
                check->setCheckState(Qt::Unchecked);
            } else {
                // Other data types store the state number itself.
                check->setCheckState(static_cast<Qt::CheckState>(qBound(0, value.toInt(), 2)));
            }
        }
    } else if (inputType == QLatin1String("array")) {
        if (auto *arrayEditor = directChild<ArrayEditWidget>(editor)) {
            arrayEditor->setValue(value.toString());
        } else if (auto *combo = directChild<NowheelQComboBox>(editor)) {
            const QString separator = editor->property(kInputSeparator).toString();
            const bool selectIndex = editor->property(kInputSelectIndex).toBool();
            QStandardItemModel *items = multiSelectModel(combo);
            QStringList collected;
            QString shown;
            // All storage forms end up as a list of texts. With the candidates a, b, c and a comma
            // as separator, the positions [0,2], the texts ["a","c"] and the joined text "a,c"
            // each check a and c.
            if (dataType == QLatin1String("array")) {
                const QByteArray text = value.toString().toUtf8();
                qz_json_value *parsed = qz_json_parse_string(text.constData());
                const qz_json_array *array = qz_json_value_get_array(parsed);
                const size_t count = qz_json_array_get_count(array);
                for (size_t i = 0; i < count; ++i) {
                    const qz_json_value *element = qz_json_array_get_value(array, i);
                    const qz_json_type type = qz_json_value_get_type(element);
                    if (selectIndex) {
                        // Stays -1 for an element that is no number and so fits no row. Positions
                        // past the end of the list are left out as well.
                        double position = -1;
                        if (type == QZ_JSON_NUMBER)
                            position = qz_json_value_get_number(element);
                        else if (type == QZ_JSON_INTEGER)
                            position = static_cast<double>(qz_json_value_get_integer(element));
                        if (position >= 0 && items && position < items->rowCount())
                            collected.append(items->item(static_cast<int>(position))->text());
                    } else if (type == QZ_JSON_STRING) {
                        collected.append(QString::fromUtf8(qz_json_value_get_string(element)));
                    }
                }
                qz_json_value_free(parsed);
                shown = collected.join(separator);
            } else {
                shown = value.toString();
                collected = shown.split(separator, Qt::SkipEmptyParts);
            }
            // Collects the checked texts in list order, not in stored order: with the candidates
            // a, b, c, a stored "c,x,a" becomes "a,c,x", where x gets an item of its own. The
            // untouched value is taken from this result, so the new order alone does not cause a
            // write.
            QStringList checked;
            if (items) {
                // Filled quietly in one pass, then the joined text is set once:
                // item by item the check handler would cost time quadratic in
                // the number of items and checked texts.
                const QSet<QString> wanted(collected.cbegin(), collected.cend());
                QSet<QString> found;
                // With the signals blocked, the popup does not hear of the new check marks either,
                // which is why it is repainted at the end.
                const QSignalBlocker blocker(items);
                for (int row = 0; row < items->rowCount(); ++row) {
                    QStandardItem *item = items->item(row);
                    const bool on = wanted.contains(item->text());
                    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
                    if (on) {
                        checked.append(item->text());
                        found.insert(item->text());
                    }
                }
                // Stored texts that are not among the candidates (a member
                // naming a deleted record) stay, checked, at the end of the
                // list, so that no edit drops them unseen.
                for (const QString &text : qAsConst(collected)) {
                    // A text stored twice gets one extra item, since found takes it in on the
                    // first pass.
                    if (found.contains(text) || text.isEmpty())
                        continue;
                    found.insert(text);
                    auto *item = new QStandardItem(text);
                    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                    item->setCheckState(Qt::Checked);
                    item->setToolTip(tr("not among the candidates"));
                    items->appendRow(item);
                    checked.append(text);
                }
            } else {
                checked = collected;
            }
            const QString actual = checked.join(separator);
            combo->setProperty(kActualText, actual);
            {
                // Clearing the index can empty the line edit, so it comes before the joined text
                // is set. Later checks rely on the index being -1 for currentTextChanged to accept
                // their text.
                const QSignalBlocker blocker(combo);
                combo->setCurrentIndex(-1);
            }
            combo->setEditText(actual);
            Q_UNUSED(shown)
            if (QAbstractItemView *popup = combo->view())
                popup->viewport()->update();
        }
    }

    // The remembered value is read back from the widget, not taken from the model, because a
    // widget may clip or reformat: a stored 500 in a spin box limited to 100 gives 100 here, and
    // closing the editor unchanged leaves the 500 in the model.
    editor->setProperty(kFilling, false);
    // The array editor keeps track of its own changes (it hands back the
    // text it was given until its table changes).
    if (!directChild<ArrayEditWidget>(editor))
        editor->setProperty(kUntouched, QVariantList { editorValue(editor) });
}

// Reads the widget in the form the model stores, led by the same properties as setEditorData. An
// invalid QVariant means no value. Besides setModelData, setEditorData calls it to remember the
// untouched value, so it must not change the widget.
QVariant GeneralAttributeDelegate::editorValue(QWidget *editor) const
{
    const QString inputType = editor->property(kInputType).toString();
    const QString dataType = editor->property(kDataType).toString();

    if (inputType == QLatin1String("string")) {
        if (auto *combo = directChild<QComboBox>(editor)) {
            // The position is the value here, as in setEditorData; -1 means that no item is
            // current.
            if (dataType == QLatin1String("number"))
                return combo->currentIndex();
            return combo->currentText();
        }
        if (auto *edit = directChild<QLineEdit>(editor))
            return edit->text();
        return QVariant();
    }
    if (inputType == QLatin1String("file")) {
        auto *edit = directChild<QLineEdit>(editor);
        return edit ? QVariant(edit->text()) : QVariant();
    }
    if (inputType == QLatin1String("integer")) {
        auto *spin = directChild<QSpinBox>(editor);
        return spin ? QVariant(spin->value()) : QVariant();
    }
    if (inputType == QLatin1String("double")) {
        auto *spin = directChild<QDoubleSpinBox>(editor);
        return spin ? QVariant(spin->value()) : QVariant();
    }
    if (inputType == QLatin1String("datetime") || inputType == QLatin1String("date")
        || inputType == QLatin1String("time")) {
        auto *edit = directChild<QDateTimeEdit>(editor);
        if (!edit)
            return QVariant();
        // Dates and times go back as text, in the formats setEditorData reads first, so a value
        // survives the way there and back.
        if (inputType == QLatin1String("datetime"))
            return edit->dateTime().toString(kDateTimeFormat);
        if (inputType == QLatin1String("date"))
            return edit->date().toString(kDateFormat);
        return edit->time().toString(kTimeFormat);
    }
    if (inputType == QLatin1String("boolean")) {
        auto *check = directChild<QCheckBox>(editor);
        if (!check)
            return QVariant();
        if (!check->isTristate())
            return check->isChecked();
        // For a data type other than boolean the state goes back as 0, 1 or 2. For a boolean the
        // partial state means not set, which is different from false.
        const Qt::CheckState state = check->checkState();
        if (dataType != QLatin1String("boolean"))
            return static_cast<int>(state);
        if (state == Qt::PartiallyChecked)
            return QVariant();
        return state == Qt::Checked;
    }
    if (inputType == QLatin1String("array")) {
        if (auto *arrayEditor = directChild<ArrayEditWidget>(editor)) {
            const QString text = arrayEditor->value();
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        if (auto *combo = directChild<NowheelQComboBox>(editor)) {
            const QString text = combo->lineEdit() ? combo->lineEdit()->text() : combo->currentText();
            // Joined text is handed over as it stands, so with nothing checked this is an empty
            // string, while the JSON form below gives no value.
            if (dataType != QLatin1String("array"))
                return text;
            const QString separator = editor->property(kInputSeparator).toString();
            const bool selectIndex = editor->property(kInputSelectIndex).toBool();
            qz_json_value *array = qz_json_value_init_array();
            qz_json_array *elements = qz_json_value_get_array(array);
            // Positions by text, first item of each text (one pass, not one
            // search per checked text).
            QHash<QString, int> positions;
            // Rows run from last to first because a later insert replaces an earlier one: with the
            // items a, b, a, the text a is first put at 2 and then at 0, so its first row wins.
            if (selectIndex) {
                for (int row = combo->count() - 1; row >= 0; --row)
                    positions.insert(combo->itemText(row), row);
            }
            // With the candidates a, b, c, the text "a,c" becomes [0,2] when positions are stored
            // and ["a","c"] otherwise. A part without a known position is left out.
            for (const QString &part : text.split(separator, Qt::SkipEmptyParts)) {
                if (selectIndex) {
                    const int position = positions.value(part, -1);
                    if (position >= 0)
                        qz_json_array_append_number(elements, position);
                } else {
                    qz_json_array_append_string(elements, part.toUtf8().constData());
                }
            }
            // Stays invalid when nothing was collected, so an empty choice is stored as no value
            // and not as the text "[]".
            QVariant result;
            if (qz_json_array_get_count(elements) > 0)
                result = compactJson(array);
            qz_json_value_free(array);
            return result;
        }
    }
    return QVariant();
}

// Called by the view for a commit. One edit can lead here twice, as editingFinished comes on Enter
// and again when the focus leaves; the first write makes its value the untouched one, so the
// second call finds no difference and the model is written once.
void GeneralAttributeDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (!editor || !model || !index.isValid())
        return;
    const QString inputType = editor->property(kInputType).toString();
    static const QStringList known { QStringLiteral("string"), QStringLiteral("file"), QStringLiteral("integer"),
        QStringLiteral("double"), QStringLiteral("datetime"), QStringLiteral("date"), QStringLiteral("time"),
        QStringLiteral("boolean"), QStringLiteral("array") };
    // A container without an input widget has nothing to hand over.
    if (!known.contains(inputType))
        return;
    const QVariant value = editorValue(editor);
    // The array editor hands back the text it was given when its table was
    // not changed; that is no edit either.
    if (auto *arrayEditor = directChild<ArrayEditWidget>(editor)) {
        if (!arrayEditor->changed())
            return;
    }
    // An editor left as it was filled writes nothing: a select-only list
    // showing its first candidate, a spin box holding a clipped number or a
    // date edit showing today for a text it cannot read are no choices of
    // the user. (Kept in a list, so that "no value" is a value too.)
    const QVariantList untouched = editor->property(kUntouched).toList();
    if (untouched.size() == 1) {
        const QVariant &before = untouched.first();
        // Validity is compared first, so that going from a value to none, or back, counts as an
        // edit.
        if (value.isValid() == before.isValid() && (!value.isValid() || value == before))
            return;
    }
    // A write the model refuses leaves the old untouched value in place, so the next commit tries
    // again. The array editor has no such value on its container; its own changed() decided above.
    if (model->setData(index, value, Qt::EditRole) && untouched.size() == 1)
        editor->setProperty(kUntouched, QVariantList { value });
}

// Places the editor over its cell, except for the array editor, which needs more height than a row
// and opens like a drop-down next to the cell.
void GeneralAttributeDelegate::updateEditorGeometry(
    QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index)
    if (!editor)
        return;
    if (auto *arrayEditor = directChild<ArrayEditWidget>(editor)) {
        const QRect cell = option.rect;
        const int height = arrayEditor->sizeHint().height();
        editor->setFixedWidth(cell.width());
        editor->resize(cell.width(), height);
        int top = cell.bottom() + 1;
        const QWidget *parent = editor->parentWidget();
        // The last pixel row of the parent is height - 1. In a parent 600 high with a cell ending
        // at 519, an editor 80 high fills 520 to 599 and fits below; one 100 high would reach 619
        // and goes above the cell instead.
        if (parent && parent->height() - 1 < cell.bottom() + height)
            top = cell.top() - height;
        editor->move(cell.left(), top);
        return;
    }
    // Unlike directChild this searches at any depth, so it also reaches the line edit inside a
    // spin box or an editable combo box.
    if (auto *edit = editor->findChild<QLineEdit *>())
        edit->deselect();
    editor->setGeometry(option.rect);
}
