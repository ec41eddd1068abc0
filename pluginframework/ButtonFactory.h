#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <cstring>
#include <functional>

#include "common/HasAccessToQtAwesome.h"
#include "pluginframework/ProcessingPluginInterface.h"

class Operation;
class QToolButton;

// One tool button of a processing plug-in and the operation it stands for: the text is the
// operation's key, make returns a new parentless operation.
struct OperationButton
{
    QString text;
    QIcon icon;
    QString whatsThis;
    std::function<Operation*()> make;
};

// Base of every processing plug-in class: gives the plug-in its own icon font (each
// plug-in carries its own copy of the icon-font pointer, so the program's stays untouched)
// and makes the tool buttons the host puts in its tool bar. A button carries one action
// whose parent is the plug-in and whose text is the operation's key.
class ButtonFactory : public QObject, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    explicit ButtonFactory(QObject* parent = nullptr);
    ~ButtonFactory() override;

    // A new parentless button showing text and icon, carrying one new action (icon, text,
    // actionParent), with whatsThis as its What's-This text. The caller owns the button; the
    // action belongs to actionParent.
    static QToolButton* createButton(const QString& text, const QIcon& icon, QObject* actionParent,
                                     const QString& whatsThis = QString());

    // The style every processing plug-in gives its buttons.
    static inline const QString buttonStyleSheet = QStringLiteral("QToolButton::menu-indicator { image: none; }");

protected:
    // New styled buttons, one per row in the rows' order, their actions under this object.
    QList<QToolButton*> createButtons(const QList<OperationButton>& rows);
    // A new operation of the row whose text is name, compared whole and case-sensitively;
    // null when no row has it.
    static QSharedPointer<Operation> operationFor(const QList<OperationButton>& rows, const QString& name);
};

// A processing plug-in whose buttons and operations are one table, operationButtons(): every
// call of buttons() makes new buttons (and new actions under the plug-in) from it, and
// createOperation makes the operation of the row with that exact text. Interface is the
// marker interface by which the hosts accept the plug-in.
template <class Interface>
class ProcessingPlugin : public ButtonFactory, public Interface
{
public:
    explicit ProcessingPlugin(QObject* parent = nullptr) : ButtonFactory(parent) {}

    QList<QToolButton*> buttons() override { return createButtons(operationButtons()); }
    QSharedPointer<Operation> createOperation(QString name) override
    {
        return operationFor(operationButtons(), name);
    }

    // The plug-in casts to its marker by the marker's ID or class name (the last part of the
    // ID) and to ProcessingPluginInterface by its ID, as moc's cast does for the direct bases a
    // class names in Q_INTERFACES; so the plug-in classes need not name them.
    void* qt_metacast(const char* name) override
    {
        if (name) {
            const char* markerId = qobject_interface_iid<Interface*>();
            const char* markerName = std::strrchr(markerId, '.');
            if (std::strcmp(name, markerId) == 0 || (markerName && std::strcmp(name, markerName + 1) == 0))
                return static_cast<Interface*>(this);
            if (std::strcmp(name, qobject_interface_iid<ProcessingPluginInterface*>()) == 0)
                return static_cast<ProcessingPluginInterface*>(this);
        }
        return ButtonFactory::qt_metacast(name);
    }

protected:
    virtual QList<OperationButton> operationButtons() = 0;
};
