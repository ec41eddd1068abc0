#include "consolewidgets/AInLinearSettingWidget.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

#include "common/Constants.h"

AInLinearSettingWidget::AInLinearSettingWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AInLinearSettingWidget"));
    auto* layout = new QHBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Linear Options"), this);
    box->setObjectName(QStringLiteral("gb_linearOptions"));
    box->setAlignment(Qt::AlignHCenter);
    // The look of the other mode pages' boxes: bold, underlined title; plain contents.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    box->setFont(titleFont);
    box->setMinimumWidth(320);
    box->setMaximumHeight(120);
    auto* boxLayout = new QHBoxLayout(box);
    auto* label = new QLabel(notApplicableText, box);
    QFont plain = label->font();
    plain.setBold(false);
    plain.setUnderline(false);
    label->setFont(plain);
    label->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(label);
    layout->addStretch();
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addStretch();
}
