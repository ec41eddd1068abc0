#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include "common/HasAccessToQtAwesome.h"

class QToolButton;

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
};
