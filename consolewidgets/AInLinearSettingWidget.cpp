/*
 * Builds a fixed-size titled box around a single label with the not-applicable text; everything
 * happens in the constructor, and the page has no values to read back.
 */
#include "consolewidgets/AInLinearSettingWidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "common/Constants.h"
#include "consolewidgets/ConsoleFormConstants.h"
#include "widgets/FormWidgets.h"

AInLinearSettingWidget::AInLinearSettingWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AInLinearSettingWidget"));
    setWindowTitle(QStringLiteral("Form"));
    resize(330, 218);
    auto* layout = new QHBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Linear Options"), this);
    box->setObjectName(QStringLiteral("gb_linearOpt"));
    box->setAlignment(Qt::AlignHCenter);
    box->setFixedSize(300, 200);
    QFont titleFont = box->font();
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    titleFont.setItalic(false);
    // Qt passes a parent's font on to its children, so the label needs the face and size set on it
    // below to differ from this title font.
    box->setFont(titleFont);
    auto* boxLayout = new QHBoxLayout(box);
    auto* label = formWidgets::label("label", notApplicableText, box);
    // A monospaced face Debian ships in place of the Windows one.
    QFont face(QStringLiteral("DejaVu Sans Mono"), 26);
    label->setFont(face);
    label->setStyleSheet(accentTextStyleSheet);
    label->setLineWidth(0);
    label->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(label);
    // Stretches on both sides keep the fixed-width box centred when the page is wider.
    layout->addStretch();
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addStretch();
}
