// Attribute templates: finding and loading them, and the small helpers every
// model and delegate uses to read an attribute descriptor.
//
// A template is a JSON object whose "children" array holds descriptors; a
// descriptor of "type" "object" holds further descriptors in its own
// "children". Descriptors are handed around as qz_json_object pointers into
// the template document; the document's owner frees it.
#ifndef ORVANE_EDITORS_ATTRIBUTETEMPLATE_H
#define ORVANE_EDITORS_ATTRIBUTETEMPLATE_H

#include "qz_json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

// Finds the template called name and returns its root object as a new value
// the caller frees (nullptr when there is none). When no file exists under
// name, name becomes the program's directory, "/" and name. A file that
// parses to an object is the template; otherwise the field named after the
// template (attributeTemplateBaseName) of "cti_template@" + the current CTI
// domain is read from the default Redis connection.
qz_json_value *loadAttributeTemplate(QString &name);
// The file part of the above alone: the template file (name completed as
// above), nullptr when there is no such file or it holds no JSON object.
qz_json_value *loadAttributeTemplateFile(QString &name);

// The template's field name in "cti_template@<domain>": the text after the
// last "/" or "\", cut before its last ".".
QString attributeTemplateBaseName(const QString &path);

// The current CTI domain of the application object (empty without one).
QString currentCtiDomain();

// Member key of descriptor as text; fallback when absent or not a string.
QString descriptorText(const qz_json_object *descriptor, const char *key, const QString &fallback = QString());
// True when member key is the JSON boolean true.
bool descriptorIsTrue(const qz_json_object *descriptor, const char *key);
// True when member key is the JSON boolean false.
bool descriptorIsFalse(const qz_json_object *descriptor, const char *key);
// "type" in lower case, "string" when absent or empty.
QString descriptorType(const qz_json_object *descriptor);
// "input_type" in lower case, "string" when absent or empty.
QString descriptorInputType(const qz_json_object *descriptor);
// The "children" array, nullptr when absent or not an array.
qz_json_array *descriptorChildren(const qz_json_object *descriptor);
// True when "children" is an array with at least one element.
bool descriptorHasChildren(const qz_json_object *descriptor);

// Navigation through a template. A node is the JSON value of one descriptor
// (normally an object) inside the "children" array of its parent descriptor
// or of the template root; the models use these values as internal pointers.
//
// The descriptor value whose "children" holds node; nullptr when the holding
// array belongs to root (a top-level descriptor) or node is detached.
qz_json_value *descriptorParentNode(const qz_json_value *node, const qz_json_value *root);
// Position of node in the array that holds it, -1 when detached.
int descriptorNodeRow(const qz_json_value *node);
// Element row of the "children" of parent (a descriptor or the root); nullptr
// when there is none.
qz_json_value *descriptorChildNode(const qz_json_value *parent, int row);
// Number of elements of the "children" of parent (a descriptor or the root).
int descriptorChildNodeCount(const qz_json_value *parent);

// Dotted attribute path: the "name" of every descriptor from the top-level one
// down to node, joined with ".". False when one of them lacks a non-empty
// "name".
bool descriptorAttributePath(const qz_json_value *node, const qz_json_value *root, QByteArray *path);

// The week-day candidates, Sunday first (positions 0 to 6).
QStringList weekDayNames();
// Turns an "input_type" "wday" into a select-only week-day list in place: a
// "string" editor for data types other than "array", else an "array" editor
// that stores positions. Returns whether the descriptor changed.
bool expandWeekDayInput(qz_json_object *descriptor);

// Marks document (a descriptor object built by the caller, not held by any
// other value) as made for one use: it gets "later_delete" true and whoever
// receives it through role 256 frees it with freeLaterDeleteDescriptor.
// Returns the descriptor object.
qz_json_object *markOneUseDescriptor(qz_json_value *document);
// Frees descriptor when it is a document marked by markOneUseDescriptor and
// not freed yet; returns whether it was freed. A descriptor that merely
// carries "later_delete" (from a stored template or a column spec) belongs
// to its model and is left alone.
bool freeLaterDeleteDescriptor(qz_json_object *descriptor);

// A uniformly drawn integer lo <= n < hi for a "random" default, lo and hi
// from "input_min" and "input_max" (the full 32-bit range without them); lo
// when both are equal, reversed bounds taken the other way round.
qint64 drawRandomDefault(const qz_json_object *descriptor);

// The number a default text starts with, read as strtod reads it in the C
// locale ("30s" is 30); 0 when it starts with none. Loading and the restore
// button read defaults the same way.
double attributeNumberFromText(const QString &text);

// A field name (bytes) as shown: its text when it is valid UTF-8, else the
// valid parts as text and every other byte as \xHH, so that it is
// recognisable and distinct.
QString displayFieldName(const QByteArray &name);

// A JSON member as the item-model value used for display and edit: a string
// as text, a number as double, a boolean as bool; anything else invalid.
QVariant jsonScalarToVariant(const qz_json_value *value);

#endif
