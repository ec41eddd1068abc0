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
    auto* boxLayout = new QHBoxLayout(box);
    auto* label = new QLabel(notApplicableText, box);
    label->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(label);
    layout->addStretch();
    layout->addWidget(box);
    layout->addStretch();
}
