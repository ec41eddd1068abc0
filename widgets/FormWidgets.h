#pragma once

#include <QFont>
#include <QLabel>
#include <QString>

// Fonts and labels the headstage forms are built from.
namespace formWidgets
{
// The bold, italic, underlined font of a section title.
inline QFont titleFont(const QFont& base)
{
    QFont font = base;
    font.setBold(true);
    font.setItalic(true);
    font.setUnderline(true);
    font.setWeight(QFont::Bold);
    return font;
}

// The same font without any of the title's emphasis.
inline QFont plainFont(const QFont& base)
{
    QFont font = base;
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setWeight(QFont::Normal);
    return font;
}

// A label with its object name.
inline QLabel* label(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}
} // namespace formWidgets
