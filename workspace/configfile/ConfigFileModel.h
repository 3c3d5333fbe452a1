// One engine configuration file stored as a node tree (the JSON document of
// one field of "cti_configfile@<domain>") as a seven-column tree: element
// name, two attribute names and values, the custom attributes and the
// description of each node. Every accepted change is written back at once
// when autoWrite is set.
//
// A write only replaces what this model loaded (or last wrote): when the
// field was changed or deleted meanwhile, nothing is written, the user is
// told and storedValueChanged() asks the page to load the file again.
#ifndef ORVANE_WORKSPACE_CONFIGFILEMODEL_H
#define ORVANE_WORKSPACE_CONFIGFILEMODEL_H

#include "DescriptorTreeModel.h"
#include "qz_json.h"

#include <QByteArray>
#include <QString>

class ConfigFileModel : public DescriptorTreeModel
{
    Q_OBJECT

public:
    enum { ColumnCount = 7 };
    // Item-data role that hands out a column's editor descriptor (a
    // qz_json_object pointer as void *; the model keeps it).
    enum { DescriptorRole = Qt::UserRole };
    // Longer texts are shown as their first DisplayKeep characters and "...".
    static constexpr int DisplayLimit = 80;
    static constexpr int DisplayKeep = 77;

    // How a guarded write of one field ended.
    enum class WriteResult { Written, Changed, Failed };

    explicit ConfigFileModel(int autoWrite, QObject *parent = nullptr);
    ~ConfigFileModel() override;

    // Node member shown in column (nullptr outside 0 .. 6).
    static const char *columnKey(int column);

    // Resets the model to the document in field of hash key. True when the
    // field holds a JSON object (tree form); false for a missing field, a
    // text that is not JSON or JSON that is not an object, all of which the
    // page shows as text; with both names empty the model is cleared.
    bool loadFile(const QString &key, const QString &field);
    bool addChildNode(const QModelIndex &parent, int position);
    bool removeNode(const QModelIndex &index);
    bool moveNodeUp(const QModelIndex &index);
    bool moveNodeDown(const QModelIndex &index);
    // Writes the compact JSON text of the document back (see writeField).
    bool saveToRedis();

    QString key() const { return m_key; }
    QString field() const { return m_field; }
    // The loaded document (owned by the model), nullptr when none.
    const qz_json_value *document() const { return m_root; }

    // Sets field of hash key to text with HSET, but only while the field
    // still holds expected (missing when expectedExists is false); a WATCH
    // on the key makes the check and the write one step. On Failed, *cause
    // holds the server's error text when it gave one.
    static WriteResult writeField(const QByteArray &key, const QByteArray &field, bool expectedExists,
                                  const QByteArray &expected, const QByteArray &text, QString *cause);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The stored field no longer holds what the model showed; emitted after
    // the refused write returned (queued), so the page can reload.
    void storedValueChanged();

protected:
    qz_json_value *descriptorRoot() const override { return m_root; }

private:
    bool saveAfterChange();
    bool moveNode(const QModelIndex &index, int step);
    qz_json_array *childrenForInsert(const QModelIndex &parent);

    const int m_autoWrite;
    qz_json_value *m_root = nullptr;
    QString m_key;
    QString m_field;
    // The field's bytes as loaded or last written, to detect changes by others.
    QByteArray m_stored;
    bool m_storedExists = false;
    qz_json_value *m_columnDescriptors[ColumnCount] = {};
};

#endif
