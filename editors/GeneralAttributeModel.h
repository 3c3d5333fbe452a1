// One stored configuration value (the JSON object in one field of one Redis
// hash) shown as a two-column tree shaped by an attribute template: the label
// of each descriptor and the attribute's current value. Missing defaults are
// filled in on loading; every accepted edit is written back at once when
// autoWrite is set.
#ifndef ORVANE_EDITORS_GENERALATTRIBUTEMODEL_H
#define ORVANE_EDITORS_GENERALATTRIBUTEMODEL_H

#include "DescriptorTreeModel.h"
#include "StoredField.h"
#include "qz_json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class GeneralAttributeModel : public DescriptorTreeModel
{
    Q_OBJECT

public:
    // Item-data role of column 1 that hands out the row's descriptor (a
    // qz_json_object pointer as void *; the model keeps it).
    enum { DescriptorRole = Qt::UserRole };

    explicit GeneralAttributeModel(int autoWrite, QObject *parent = nullptr);
    ~GeneralAttributeModel() override;

    // What binding found in Redis.
    enum LoadState {
        Unbound,      // no template, key or field
        Loaded,       // an object: shown and edited
        Missing,      // the field does not exist: nothing shown, nothing written
        NotObject,    // JSON of another kind: shown read-only (no rows)
        NotJson,      // text that is not JSON: no rows
        Unreadable,   // JSON this program cannot read faithfully: no rows
        Unreachable,  // no reply (connection down) or an error reply
    };

    // Binds the model and loads; an empty text stands for none. With all
    // three empty the model becomes empty. Missing template defaults are
    // filled in and written in one atomic step; nothing else is written.
    void setSource(const QString &templateName, const QString &hashKey, const QString &fieldName);
    // As above with the field name as the bytes Redis holds (a name that is
    // not valid UTF-8 stays addressable).
    void setSourceBytes(const QString &templateName, const QString &hashKey, const QByteArray &fieldName);
    // Writes the shown value back whole (atomically against changes made
    // meanwhile: when the stored record changed since it was loaded, nothing
    // is written and the record is reloaded).
    bool saveValue();

    LoadState loadState() const { return m_loadState; }
    // One line for the page saying why a bound record shows no rows; empty
    // when it is shown.
    QString loadProblem() const;
    // Replaces a record that holds JSON of another kind with the template's
    // defaults; only when it still holds what was loaded. Returns success.
    bool replaceWithDefaults();
    // Dotted paths whose last write failed; they are marked in the tree and
    // written again with the next write.
    QList<QByteArray> unsavedPaths() const { return m_pending.keys(); }

    // Shown values longer than this many characters are cut, with "...".
    enum { DisplayLimit = 256, DisplayKeep = 250 };

    QString hashKey() const { return QString::fromUtf8(m_field.key()); }
    QString fieldName() const { return QString::fromUtf8(m_field.name()); }
    QByteArray fieldNameBytes() const { return m_field.name(); }
    // The loaded value (owned by the model), nullptr when unbound.
    const qz_json_value *value() const { return m_value; }

    // Writes the default of descriptor (and of its descendants) into value
    // wherever the attribute is missing; path is the dotted path of
    // descriptor. Returns whether anything was written.
    static bool fillDefaults(const QByteArray &path, qz_json_object *descriptor, qz_json_object *value);
    // The dotted paths of a template's secrets: the attributes whose
    // "input_echomode" is a number other than 0 (NoEcho, Password and
    // PasswordEchoOnEdit). A descriptor without a name hides its subtree.
    static QSet<QByteArray> secretPaths(const qz_json_value *templateRoot);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    // Without a value the model has no rows, even with a template loaded.
    qz_json_value *descriptorRoot() const override { return m_value ? m_template : nullptr; }

private:
    enum WriteResult { Written, Conflict, Failed };
    // The member shown in column 1; with limit > 0 a string is decoded only
    // as far as a display cut to limit characters needs.
    QVariant attributeValue(const QModelIndex &index, int limit = 0) const;
    // Applies change (nullptr removes the member) at path to the record as
    // stored now and writes it while it still holds what was read; a record
    // changed in between is read again and the change applied again.
    bool writeChange(const QByteArray &path, const qz_json_value *change);
    // Reads the stored record; the parsed object or nullptr, with the state
    // it was found in.
    qz_json_value *readRecord(LoadState *state);
    // Writes record while the field holds what was last read or written.
    WriteResult writeRecord(const qz_json_value *record, QString *failure);
    bool isUnsaved(const QModelIndex &index) const;
    QString displayName() const;
    QByteArray traceText(const qz_json_value *record) const;
    void maskSecrets(const qz_json_value *node, const QByteArray &path, qz_json_object *record) const;
    void reload();
    void emitAllChanged(const QModelIndex &parent = QModelIndex());

    const int m_autoWrite;
    QString m_templateName;
    StoredField m_field;
    qz_json_value *m_template = nullptr;
    qz_json_value *m_value = nullptr;
    LoadState m_loadState = Unbound;
    // Changes whose write failed, by path (nullptr: removal); owned.
    QMap<QByteArray, qz_json_value *> m_pending;
};

#endif
