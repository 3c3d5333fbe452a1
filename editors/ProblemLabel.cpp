/*
 * Lays one reusable label over a view's viewport and finds it again by its object name, so no
 * pointer is stored. The first non-empty text creates it along with an event filter that refits it
 * whenever the viewport is resized; later texts reuse it, and an empty text only hides it.
 */
#include "ProblemLabel.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>

namespace {

const char kName[] = "label_View_Problem";

// A banner across the top of the viewport.
void placeOn(QLabel *label, const QWidget *viewport)
{
    const int width = viewport->width();
    // In a viewport 300 wide and 40 high, a text that needs 64 pixels gets a banner 40 high.
    label->setGeometry(0, 0, width, qMin(viewport->height(), label->heightForWidth(width)));
}

// Keeps the banner as wide as the viewport it lies on.
class Follower : public QObject
{
public:
    // The label is the parent, so the filter is deleted along with it.
    Follower(QLabel *label) : QObject(label), m_label(label) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            placeOn(m_label, static_cast<QWidget *>(watched));
        return false;
    }

private:
    QLabel *m_label;
};

}  // namespace

QLabel *problemLabel(const QAbstractScrollArea *view)
{
    return view ? view->viewport()->findChild<QLabel *>(QLatin1String(kName), Qt::FindDirectChildrenOnly) : nullptr;
}

void showProblem(QAbstractScrollArea *view, const QString &text)
{
    if (!view)
        return;
    QLabel *label = problemLabel(view);
    if (text.isEmpty()) {
        if (label)
            label->hide();
        return;
    }
    if (!label) {
        QWidget *viewport = view->viewport();
        label = new QLabel(viewport);
        label->setObjectName(QLatin1String(kName));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setMargin(8);
        label->setAutoFillBackground(true);
        viewport->installEventFilter(new Follower(label));
    }
    label->setText(text);
    // Has to follow setText, since the height depends on the wrapped text.
    placeOn(label, view->viewport());
    label->show();
    label->raise();
}
