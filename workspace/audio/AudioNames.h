// Names of prompt folders and files. A name becomes one segment of a path
// that the server may also use on disk, so besides the characters that no
// file name may hold it must not be "." or "..", hold control characters or
// start or end with a blank.
#ifndef ORVANE_WORKSPACE_AUDIONAMES_H
#define ORVANE_WORKSPACE_AUDIONAMES_H

#include <QString>

// True when name may be a folder or file name of the prompt library.
bool audioNameValid(const QString &name);

// name with control characters written as \xNN (or \uNNNN), for messages.
QString audioNameShown(const QString &name);

#endif
