// The field names of one configuration table (the Redis hash named by the
// table name, "@" and a suffix) as a one-column list, in the order Redis
// returns them. Adds and removes fields on behalf of the pages.
#ifndef ORVANE_EDITORS_KEYMODEL_H
#define ORVANE_EDITORS_KEYMODEL_H

#include <QAbstractListModel>
#include <QString>
#include <QStringList>

class KeyModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Item-data role giving a row's field name as the bytes Redis holds (the
    // display text escapes bytes that are not UTF-8).
    enum { NameBytesRole = Qt::UserRole + 1 };

    // Keeps table and reads the list (see reload).
    KeyModel(const QString &table, const QString &suffix = QString(), QObject *parent = nullptr);

    // Re-reads the names. An empty suffix means the current CTI domain.
    void reload(const QString &suffix = QString());
    // Creates field name with value ("{}" when value is null) unless it exists.
    bool addKey(const QString &name, const QString &value = QString());
    // name is a shown name: the field with that display text is removed,
    // whatever its bytes.
    bool removeKey(const QString &name);
    // Takes the row of a field that no longer exists out of the list; sends
    // nothing.
    void dropKey(const QByteArray &name);
    QByteArray nameBytes(int row) const { return row >= 0 && row < m_names.size() ? m_names.at(row) : QByteArray(); }
    QString tableKey() const;
    QString table() const { return m_table; }
    QString suffix() const { return m_suffix; }
    QStringList keys() const { return m_keys; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const QString m_table;
    QString m_suffix;
    QStringList m_keys;         // as shown
    QList<QByteArray> m_names;  // as stored, row for row
};

#endif
