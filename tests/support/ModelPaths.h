// Small helpers for tests of the JSON-backed tree models (header only: the
// tests that include it link the JSON library).
#ifndef ORVANE_TESTS_MODELPATHS_H
#define ORVANE_TESTS_MODELPATHS_H

#include "qz_json.h"

#include <QAbstractItemModel>
#include <QString>
#include <QStringList>

// The compact form of a JSON text, to compare stored documents exactly
// without depending on indentation; "<not json>" when it does not parse.
inline QString compactJson(const QString &text)
{
    qz_json_value *value = qz_json_parse_string(text.toUtf8().constData());
    if (!value)
        return QStringLiteral("<not json>");
    char *printed = qz_json_serialize_to_string(value);
    const QString result = QString::fromUtf8(printed);
    qz_json_free_serialized_string(printed);
    qz_json_value_free(value);
    return result;
}

// The edit texts of column 0 from the top row down to index, joined by "/".
inline QString pathOf(const QModelIndex &index)
{
    QStringList names;
    for (QModelIndex i = index.siblingAtColumn(0); i.isValid(); i = i.parent())
        names.prepend(i.data(Qt::EditRole).toString());
    return names.join(QLatin1Char('/'));
}

// Index of the row reached by following edit texts of column 0
// ("gateway/nested/proxy"); invalid when a name is missing.
inline QModelIndex indexByPath(const QAbstractItemModel *model, const QString &path)
{
    QModelIndex current;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(current) && !found.isValid(); ++row) {
            const QModelIndex candidate = model->index(row, 0, current);
            if (candidate.data(Qt::EditRole).toString() == name)
                found = candidate;
        }
        if (!found.isValid())
            return QModelIndex();
        current = found;
    }
    return current;
}

#endif
