/*
 * Runs the caller's work on a new thread while a local event loop keeps the progress dialog alive.
 * A 100 ms timer copies the shared counters into the bar and label, and turns a cancelled dialog
 * into the shared cancelled flag. The thread's finished signal ends the loop.
 */
#include "ProgressRunner.h"

#include <QEventLoop>
#include <QLocale>
#include <QPointer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>

namespace ProgressRunner {

namespace {

// The bar works in ints: large totals are scaled down.
int scaled(int64_t value, int64_t total)
{
    if (total <= 1000000)
        return int(value);
    // With value 1000000 of total 4000000 this gives 250000 on a bar that ends at 1000000.
    return int(value * 1000000 / total);
}

} // namespace

bool run(QWidget *parent, const QString &label, const QString &counts, WorkProgress *progress,
         const std::function<void()> &work)
{
    QProgressDialog dialog(parent);
    dialog.setWindowTitle(label);
    dialog.setLabelText(label);
    dialog.setWindowModality(Qt::WindowModal);
    // Otherwise a full bar would hide or reset the dialog while the work still runs.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(0);
    dialog.setRange(0, 0);
    // Reached from the signal and from the ticker; the exchange lets just the first call through.
    const auto stop = [progress, &dialog] {
        if (progress->cancelled.exchange(true))
            return;
        dialog.setLabelText(QProgressDialog::tr("Stopping…"));
        // Stays open until the work has stopped.
        dialog.show();
    };
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, stop);

    QEventLoop loop;
    QThread *thread = QThread::create(work);
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit);

    const QLocale locale;
    QTimer ticker;
    ticker.setInterval(100);
    QObject::connect(&ticker, &QTimer::timeout, &dialog, [&] {
        // Escape and closing the dialog cancel too.
        if (dialog.wasCanceled())
            stop();
        if (progress->isCancelled())
            return;
        const int64_t total = progress->total.load(std::memory_order_relaxed);
        const int64_t done = progress->done.load(std::memory_order_relaxed);
        if (total > 0) {
            dialog.setRange(0, scaled(total, total));
            dialog.setValue(scaled(std::min(done, total), total));
        }
        dialog.setLabelText(label + QLatin1Char('\n')
                            + counts.arg(locale.toString(qlonglong(done)), locale.toString(qlonglong(total))));
    });

    dialog.show();
    ticker.start();
    thread->start();
    // A finish just after this check is not lost: the queued quit arrives once the loop runs.
    if (!thread->isFinished())
        loop.exec();
    // finished is emitted before the thread has fully ended, and a running QThread must not be
    // deleted.
    thread->wait();
    delete thread;
    ticker.stop();
    return !progress->isCancelled();
}

} // namespace ProgressRunner
