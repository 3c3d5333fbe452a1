/*
 * Writes a whole text to a stored field and, when the field turns out to have changed in the
 * meantime, lets the user decide before another try. A stored or failed write ends the loop at
 * once; a changed field leads to the question, and a Yes to the next round.
 */
#include "DocumentWrite.h"

#include "ActionReport.h"
#include "MessageBox.h"
#include "StoredField.h"

#include <QCoreApplication>

namespace {

// Rounds of "write over it" while others keep changing the field.
constexpr int kAttempts = 5;

}  // namespace

DocumentWrite writeDocument(StoredField &field, const QByteArray &text, QWidget *parent)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        switch (field.write(text)) {
        case StoredField::Stored:
            return DocumentWrite::Stored;
        case StoredField::Failed:
            MessageBox::warning(parent, QString(), field.writeFailure());
            return DocumentWrite::Failed;
        case StoredField::Changed:
            break;
        }
        // Null bytes alone select the wording for a deleted field; bytes that are empty but not
        // null count as a change.
        const QString question = field.currentBytes().isNull()
            ? QCoreApplication::translate("DocumentWrite", "%1 was deleted by someone else since it was read. Your version is still shown here and was "
                 "not written.\n\nWrite your version (creating %1 again)?")
            : QCoreApplication::translate("DocumentWrite", "%1 was changed by someone else since it was read. Your version is still shown here and was "
                 "not written.\n\nWrite your version over it? What is stored now would be lost; answer No and "
                 "select %1 again to see it.");
        if (MessageBox::question(parent, QString(), question.arg(field.displayName()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            != QMessageBox::Yes) {
            // Nothing was written: no earlier success may seem to say otherwise.
            ActionReport::withdraw();
            return DocumentWrite::KeptUnsaved;
        }
        // Reached only after a Yes. If the field changes once more before the next write, the user
        // is asked again, because that newer content was not part of the answer.
        field.adoptCurrent();
    }
    MessageBox::warning(parent, QString(),
                        QCoreApplication::translate("DocumentWrite", "%1 keeps being changed by someone else; your version was not written.")
                            .arg(field.displayName()));
    return DocumentWrite::KeptUnsaved;
}
