/*
 * Painting and shownText() both elide against the edit field width that textWidth() asks of the
 * style, so they agree. Tool tips follow signals: rowsInserted fills those of the entries,
 * currentIndexChanged that of the box. Popup width is measured anew at each opening.
 */
#include "HostComboBox.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>

HostComboBox::HostComboBox(QWidget *parent)
    : QComboBox(parent)
{
    view()->setTextElideMode(Qt::ElideMiddle);
    // Bound to the model present now; entries of a model set later would get no tool tips from
    // here.
    connect(model(), &QAbstractItemModel::rowsInserted, this, &HostComboBox::itemsInserted);
    connect(this, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { setToolTip(currentText()); });
}

void HostComboBox::itemsInserted(const QModelIndex &parent, int first, int last)
{
    // Rows below a valid parent are numbered within that parent, so setItemData() would hit
    // unrelated top-level entries.
    if (parent.isValid())
        return;
    for (int row = first; row <= last; ++row)
        setItemData(row, itemText(row), Qt::ToolTipRole);
}

int HostComboBox::textWidth() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
}

QString HostComboBox::shownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideMiddle, textWidth());
}

QSize HostComboBox::sizeHint() const
{
    QSize hint = QComboBox::sizeHint();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // With an "x" 7 pixels wide this is 44 * 7 = 308 pixels, before the style adds frame and
    // arrow; a smaller base hint wins.
    const QSize typical(fontMetrics().horizontalAdvance(QLatin1Char('x')) * TypicalLength,
                        fontMetrics().height());
    hint.setWidth(qMin(hint.width(),
                       style()->sizeFromContents(QStyle::CT_ComboBox, &option, typical, this).width()));
    return hint;
}

void HostComboBox::showPopup()
{
    int widest = 0;
    for (int row = 0; row < count(); ++row)
        widest = qMax(widest, view()->sizeHintForIndex(model()->index(row, modelColumn())).width());
    int limit = widest;
    if (const QScreen *shown = screen())
        limit = shown->availableGeometry().width();
    view()->setMinimumWidth(qMin(widest + view()->frameWidth() * 2 + 4, limit));
    QComboBox::showPopup();
}

void HostComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // Only the local option is shortened; currentText() stays whole.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, textWidth());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
