#pragma once

#include <QProxyStyle>

// The program's widget style under the dark style sheet. The stock close-tab cross, the dock
// windows' close and float buttons and the dialog-button icons are dark grey, invisible on the
// dark background: this style draws them from the icon font in the theme's colours instead.
class LookStyle : public QProxyStyle
{
    Q_OBJECT

public:
    explicit LookStyle(QStyle* base = nullptr);

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
