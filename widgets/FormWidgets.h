#pragma once

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>

// Fonts, labels and buttons the forms are built from.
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

// A push button with its object name and style sheet.
inline QPushButton* button(const char* name, const QString& text, const QString& styleSheet, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setStyleSheet(styleSheet);
    return b;
}
} // namespace formWidgets
