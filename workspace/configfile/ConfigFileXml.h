// The engine's XML form of a configuration file stored as a node tree (the
// JSON document of one field of "cti_configfile@<domain>"). Plain functions
// without widgets: the page, the tests, the fuzz harness and the benchmarks
// call them directly.
//
// A node is a JSON object with the optional members "node_name",
// "first_attribute_name", "first_attribute_value", "second_attribute_name",
// "second_attribute_value", "custom_attribute" ("a=1;b=2"), "description" and
// "children" (an array of nodes). Anything else found where a node is
// expected is skipped; scalar members that are numbers or booleans are
// written as their text.
//
// Every text produced is well-formed XML: attribute values are escaped, "--"
// inside a description is broken up, and a tree that would need an element or
// attribute name that is not an XML name, or a character XML cannot carry, is
// refused with a message that names it.
#ifndef ORVANE_WORKSPACE_CONFIGFILEXML_H
#define ORVANE_WORKSPACE_CONFIGFILEXML_H

#include "qz_json.h"

#include <QString>

namespace ConfigFileXml {

// Deepest node nesting converted; deeper trees are refused.
constexpr int MaxDepth = 1000;

// Converts root, the stored document of fileName: the include form of "vars"
// when fileName is exactly "vars", else the configuration document. On
// success sets *text and returns true; otherwise sets *error and leaves
// *text alone.
bool convert(const qz_json_value *root, const QString &fileName, QString *text, QString *error);

// The include form of "vars": "<include>", then for each top-level node its
// description as a comment and its "set" entry as an X-PRE-PROCESS line, then
// "</include>"; lines end with CR LF, the last one has none.
bool varsText(const qz_json_value *root, QString *text, QString *error);

// The document element "configuration" (with name = fileName when it ends in
// ".conf") or "include", holding the converted tree, written with one space
// of indentation per level and no declaration. Attributes keep their order:
// first, second, then the custom ones; a repeated name replaces the value
// in place.
bool documentText(const qz_json_value *root, const QString &fileName, QString *text, QString *error);

// Whether a text the user typed is well-formed XML, and where and why not.
struct WellFormed {
    bool ok = true;
    qint64 line = 0;   // from 1; 0 when ok
    qint64 column = 0; // from 1, in characters, of the character where the reader stopped; 0 when ok
    QString reason;    // the parser's words; empty when ok
};
// Reads text to its end with a namespace-aware XML reader. An empty text or
// one without an element is not well-formed.
WellFormed checkWellFormed(const QString &text);

// An XML name without a colon (the attribute and element names the engine's
// files use); colons are refused so that namespace-aware readers accept the
// text too, and so are characters that only the newer name classes of XML
// 1.0 allow.
bool isXmlName(const QString &name);
// True when every character of text may appear in an XML document.
bool isXmlText(const QString &text);
// text as an attribute value between double quotes: "&", "<", the double
// quote, tab, line feed and carriage return escaped.
QString escapeAttribute(const QString &text);
// text made fit for a comment: every "--" broken up with a blank and a blank
// after a final "-".
QString commentText(const QString &text);

}  // namespace ConfigFileXml

#endif
