// main() for widget tests: the application object is an OrvaneApplication,
// as in the program, and every dialog wrapper is in test mode.
#ifndef ORVANE_TESTS_ORVANETESTMAIN_H
#define ORVANE_TESTS_ORVANETESTMAIN_H

#include "FileDialog.h"
#include "InputDialog.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"

#include <QtTest>

#define ORVANE_TEST_MAIN(TestObject)                  \
    int main(int argc, char **argv)                   \
    {                                                 \
        OrvaneApplication app(argc, argv);            \
        app.setAttribute(Qt::AA_Use96Dpi, true);      \
        MessageBox::setTestMode(true);                \
        FileDialog::setTestMode(true);                \
        InputDialog::setTestMode(true);               \
        TestObject tc;                                \
        QTEST_SET_MAIN_SOURCE_PATH                    \
        const int result = QTest::qExec(&tc, argc, argv); \
        /* Qt deletes some objects of its own only    \
           when they finish (a line edit's 160 ms     \
           clear-button fade): let them, before the   \
           leak check at exit. */                     \
        QTest::qWait(300);                            \
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); \
        return result;                                \
    }

#endif
