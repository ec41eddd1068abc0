/*
 * Turns a plug-in's table of rows into tool buttons and, by the same row text, into operations,
 * and ties the plug-in's icon font to the factory's lifetime.
 */
#include "pluginframework/ButtonFactory.h"

#include "platform/qtawesome/QtAwesome.h"
#include "pluginframework/Operation.h"
#include "pluginframework/PluginFramework.h"

#include <QAction>
#include <QColor>
#include <QToolButton>
#include <QVariant>
#include <QVariantMap>

ButtonFactory::ButtonFactory(QObject* parent) : QObject(parent)
{
    installPluginIconFont(this);
}

ButtonFactory::~ButtonFactory()
{
    // The icon font is a child and goes with this object: nobody may reach it afterwards.
    if (getQtAwesome() && getQtAwesome()->parent() == this)
        setQtAwesome(nullptr);
}

QToolButton* ButtonFactory::createButton(const QString& text, const QIcon& icon, QObject* actionParent,
                                         const QString& whatsThis)
{
    auto* button = new QToolButton;
    button->setText(text);
    button->setWhatsThis(whatsThis);
    button->setIcon(icon);
    // addAction does not take ownership, so deleting the button leaves the action with
    // actionParent.
    button->addAction(new QAction(icon, text, actionParent));
    return button;
}

QList<QToolButton*> ButtonFactory::createButtons(const QList<OperationButton>& rows)
{
    QList<QToolButton*> list;
    for (const OperationButton& row : rows) {
        QToolButton* button = createButton(row.text, row.icon, this, row.whatsThis);
        // Styled here and not in createButton, so direct callers of that method get a plain
        // button.
        button->setStyleSheet(buttonStyleSheet);
        list.append(button);
    }
    return list;
}

QSharedPointer<Operation> ButtonFactory::operationFor(const QList<OperationButton>& rows, const QString& name)
{
    for (const OperationButton& row : rows) {
        // The first match wins, so row texts must be unique for each operation to be reachable.
        if (row.text == name)
            return QSharedPointer<Operation>(row.make());
    }
    return {};
}
