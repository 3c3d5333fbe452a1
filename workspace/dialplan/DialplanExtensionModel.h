// One dialplan extension as a tree: the extension's conditions, each with its
// groups of regexes, actions, anti-actions and nested conditions.
//
// The document is the JSON object stored in one field of
// "cti_dialplan_extension@<domain>". Every index carries the JSON value of
// its node (a condition object, a group array or an element) as internal
// pointer. The groups of a condition always appear in the order regex,
// action, anti-action, condition, whatever the member order in the stored
// object.
//
// Values of an unexpected shape (a condition that is a string, a group that
// is an object, an element that is not an object) are shown as read-only rows
// without children and are written back unchanged with the rest of the
// document.
#ifndef ORVANE_WORKSPACE_DIALPLANEXTENSIONMODEL_H
#define ORVANE_WORKSPACE_DIALPLANEXTENSIONMODEL_H

#include "StoredField.h"
#include "qz_json.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

class DialplanExtensionModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column {
        ColumnName = 0,
        ColumnField = 1,       // "field" or "application"
        ColumnExpression = 2,  // "expression" or "data"
        ColumnBreak = 3,
        ColumnRequireNested = 4,
        ColumnInline = 5,
        ColumnDescription = 6,
        ColumnCount = 7,
    };

    // What a node of the tree is.
    enum Kind {
        KindNone,
        KindCondition,   // condition object, top level or nested
        KindRegex,       // object in a "regex" array
        KindAction,      // object in an "action" or "anti-action" array
        KindGroup,       // "regex", "action", "anti-action" or nested "condition" array
        KindBadElement,  // element of a condition or group array that is not an object
        KindBadGroup,    // group member (or the top-level "condition") that is not an array
    };

    // Role through which a cell hands its editor template to the delegate.
    static constexpr int TemplateRole = Qt::UserRole;

    explicit DialplanExtensionModel(int autoWrite, QObject *parent = nullptr);
    ~DialplanExtensionModel() override;

    // Resets the model to the extension stored in field of the hash key;
    // with either one empty the model is emptied. A field that does not
    // hold a JSON object is not shown (problem() says why) and nothing is
    // ever written to it.
    void loadExtension(const QString &key, const QString &field);
    // As above with the field name as the bytes Redis holds.
    void loadExtension(const QString &key, const QByteArray &field);

    // Insert a new empty object and return its index (column 0), or an
    // invalid index when nothing was inserted. position is limited to the
    // target array.
    QModelIndex addBrotherCondition(const QModelIndex &index, int position);
    QModelIndex addChildCondition(const QModelIndex &index, int position);
    QModelIndex addRegex(const QModelIndex &index, int position);
    QModelIndex addAction(const QModelIndex &index, int position);
    QModelIndex addAntiAction(const QModelIndex &index, int position);

    // Removes the node with everything under it; true when index was valid.
    bool removeNode(const QModelIndex &index);
    // Swap an array element with its neighbour; the node's new index or an
    // invalid index when nothing moved.
    QModelIndex moveNodeUp(const QModelIndex &index);
    QModelIndex moveNodeDown(const QModelIndex &index);

    void setContinue(bool on);
    bool isContinue() const;

    // Writes the whole document, only while the field still holds what this
    // model last read or wrote. When the server refuses, or another client
    // changed the field meanwhile and the user does not choose to write over
    // it, the document stays on screen as the user made it, marked unsaved.
    bool saveToRedis();

    // True while a document is shown (and can be edited).
    bool isLoaded() const { return m_root != nullptr; }
    // Why a bound extension is not shown; empty when it is.
    QString problem() const { return m_problem; }
    // The shown document differs from the stored one (a refused write).
    bool isUnsaved() const { return m_unsaved; }
    QString key() const { return m_key; }
    // The field name as shown (bytes that are not UTF-8 escaped) and as stored.
    QString field() const { return fieldText(); }
    QByteArray fieldBytes() const { return m_field.name(); }
    Kind kind(const QModelIndex &index) const;

    // The column 1 candidates of conditions (withRegex) and regexes.
    static QStringList fieldCandidates(bool withRegex);
    // The help text of the built-in time fields.
    static QString builtInHelp();
    // The column 1 candidates of actions: one "name\ndescription\nsyntax\nikey"
    // entry per row of the host's assist "application" list.
    QStringList applicationCandidates() const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void conditionFieldDataChanged(QModelIndex index, QVariant olddata, QVariant newdata);

private:
    qz_json_value *node(const QModelIndex &index) const;
    Kind kindOf(const qz_json_value *value) const;
    qz_json_value *topConditions() const;
    int childCount(const qz_json_value *value) const;
    qz_json_value *childAt(const qz_json_value *value, int row) const;
    int rowOf(const qz_json_value *value) const;
    QModelIndex indexOf(qz_json_value *value) const;
    bool isEditable(Kind kind, int column) const;
    QVariant cellValue(const qz_json_value *value, Kind kind, int column, int role) const;
    qz_json_object *cellTemplate(const QModelIndex &index, Kind kind) const;

    // The group array name of condition, created (and announced) when absent;
    // nullptr when the member exists with another type.
    qz_json_value *ensureGroup(const QModelIndex &condition, const char *name);
    QModelIndex addToGroup(const QModelIndex &index, int position, const char *name);
    QModelIndex insertElement(qz_json_value *array, int position);
    void positionsChanged(const QModelIndex &parent, int first, int last);
    void removeMember(qz_json_value *object, const qz_json_value *member);
    void changed();
    void refuseTooDeep() const;
    QString fieldText() const;

    const int m_autoWrite;
    qz_json_value *m_root = nullptr;
    QString m_key;
    StoredField m_field;
    QString m_problem;
    bool m_unsaved = false;
    qz_json_value *m_assist = nullptr;
};

#endif
