// Writing a whole document (a dialplan extension, a context, a configuration
// file) that the user edits on screen as one piece. When someone else wrote
// the field since it was read, the user's version stays on screen and the
// user decides: keep it unsaved (the default), or write it over what is
// stored now.
#ifndef ORVANE_EDITORS_DOCUMENTWRITE_H
#define ORVANE_EDITORS_DOCUMENTWRITE_H

#include <QByteArray>

class StoredField;
class QWidget;

enum class DocumentWrite {
    Stored,       // the server holds text
    KeptUnsaved,  // changed by someone else; the user chose not to write over it
    Failed,       // the server refused or did not answer; the user was told why
};

DocumentWrite writeDocument(StoredField &field, const QByteArray &text, QWidget *parent = nullptr);

#endif
