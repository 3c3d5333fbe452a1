// The forms and models of the entity pages of the main window (extensions,
// gateways, SIP profiles, ACD queues, lines, line groups, queue dialer,
// schedule dialer, robot flows, QC keyword groups). Only the page sources
// (OrvaneWidget_<page>.cpp) include this header.
#ifndef ORVANE_WORKSPACE_ORVANEWIDGET_ENTITY_H
#define ORVANE_WORKSPACE_ORVANEWIDGET_ENTITY_H

#include "OrvaneWidget.h"

#include "ui_AcdPage.h"
#include "ui_ExtenPage.h"
#include "ui_FlowPage.h"
#include "ui_GatewayPage.h"
#include "ui_LineGroupPage.h"
#include "ui_LinePage.h"
#include "ui_QcGroupPage.h"
#include "ui_QueueDialerPage.h"
#include "ui_ScheduleDialerPage.h"
#include "ui_SipProfilePage.h"

#include <QObject>
#include <QString>

class GeneralAttributeModel;
class KeyModel;
class QLineEdit;
class QListView;
class QTreeView;

// What the shared add/del/find/update/select pattern needs to know of a page.
struct OrvaneWidget::EntityPage {
    QString table;         // "cti_exten"
    QString templateName;  // "ExtenTemplate.json"; empty on the robot-flow page
    QLineEdit *nameEdit = nullptr;
    QListView *list = nullptr;
    QTreeView *tree = nullptr;                    // attribute view; none on the robot-flow page
    GeneralAttributeModel *attributes = nullptr;  // none on the robot-flow page
    // The record is addressed through the list model's own key (the dialer
    // pages) instead of the table and the current CTI domain.
    bool keyFromList = false;
    // Add and Find act on the name without surrounding blanks (SIP profiles).
    bool trimName = false;
    // Says over the attribute tree why a selected record shows nothing
    // (created on first use).
    QWidget *problem = nullptr;

    // The key model the list shows (none before the queue dialer's first view).
    KeyModel *keys() const;
    // The name field's text as the page acts on it.
    QString name() const;
    // The hash key of the page's records.
    QString hashKey() const;
};

// Owned by the window (a child object); the forms' widgets belong to the
// page containers of the window's form, the models to the window.
struct OrvaneWidget::EntityPages : QObject {
    explicit EntityPages(QObject *parent) : QObject(parent) {}

    Ui::SipProfilePage sipProfileUi;
    Ui::GatewayPage gatewayUi;
    Ui::ExtenPage extenUi;
    Ui::LinePage lineUi;
    Ui::LineGroupPage lineGroupUi;
    Ui::AcdPage acdUi;
    Ui::QueueDialerPage queueDialerUi;
    Ui::ScheduleDialerPage scheduleDialerUi;
    Ui::FlowPage flowUi;
    Ui::QcGroupPage qcGroupUi;

    EntityPage sipProfile;
    EntityPage gateway;
    EntityPage exten;
    EntityPage line;
    EntityPage lineGroup;
    EntityPage acd;
    EntityPage queueDialer;
    EntityPage scheduleDialer;
    EntityPage flow;
    EntityPage qcGroup;

    // The three views of the queue-dialer tasks: the current CTI domain, the
    // templates shared by all hosts, and the current host key.
    KeyModel *queueDialerDomain = nullptr;
    KeyModel *queueDialerTemplate = nullptr;
    KeyModel *queueDialerHost = nullptr;
};

#endif
