// The array editor: a small table with a tool bar in which the items of an
// array attribute are edited as rows, one or more columns each. The result is
// one text: in separator mode the cells joined with the separator (rows of
// several columns are separated by two separators in a row); with an empty
// separator a compact JSON array (of strings for one column, of objects named
// by the column headers for several).
#ifndef ORVANE_EDITORS_ARRAYEDITWIDGET_H
#define ORVANE_EDITORS_ARRAYEDITWIDGET_H

#include <QAbstractItemDelegate>
#include <QScopedPointer>
#include <QStringList>
#include <QWidget>

class ArrayEditItemModel;
class QTreeView;

namespace Ui {
class ArrayEditWidget;
}

class ArrayEditWidget : public QWidget
{
    Q_OBJECT
public:
    enum State { Editing = 0, Saved = 1, Cancelled = 2 };

    // columnSpec: columns separated by ";", each a header optionally followed
    // by "|" and the column spec; empty for one unnamed text column.
    ArrayEditWidget(const QString &separator, const QString &columnSpec, const QStringList &candidates,
        const QString &filter, QWidget *parent = nullptr);
    ~ArrayEditWidget() override;

    // Fills the table from a stored value; the value stays the result until
    // the table is saved, and also afterwards when the table was not changed.
    // In JSON mode elements the table cannot edit (numbers, objects in a
    // one-column table, anything but objects in a table with headers) are
    // shown read-only and kept as they are, as are object members that are
    // not columns and number or boolean members left unchanged.
    void setValue(const QString &text);
    // The result text; while still editing, saves the table first.
    QString value();
    // Remembers the text the restore button puts back, and shows the button
    // when the text is not empty.
    void setDefaultValue(const QString &text);

    State state() const { return m_state; }
    // Whether the table was changed (or restored) since the last setValue.
    bool changed() const { return m_changed; }
    QString defaultValue() const { return m_defaultValue; }
    QStringList headers() const { return m_headers; }
    QString separator() const { return m_separator; }
    ArrayEditItemModel *model() const { return m_model; }
    QTreeView *treeView() const;

public slots:
    void add();
    void del();
    void up();
    void down();
    void save();
    void cancel();
    void restore();

signals:
    void commitData(QWidget *editor);
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint);

private:
    void moveCurrentRow(int offset);
    void commitOpenCellEditors();
    QString cellText(int row, int column, bool *present = nullptr) const;
    QString tableText() const;
    void appendJsonElement(const struct qz_json_value *element);

    const QScopedPointer<Ui::ArrayEditWidget> m_ui;
    State m_state = Editing;
    QString m_defaultValue;
    QStringList m_headers;
    QString m_result;
    QString m_separator;
    ArrayEditItemModel *m_model = nullptr;
    // The table differs from the text setValue gave it; until then the
    // result is that text, byte for byte.
    bool m_changed = false;
    bool m_filling = false;
};

#endif
