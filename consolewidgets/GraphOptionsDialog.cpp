#include "consolewidgets/GraphOptionsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

GraphOptionsDialog::GraphOptionsDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GraphOptionsDialog"));
    setWindowTitle(QStringLiteral("Graph Options"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QFormLayout;
    le_channelName = new QLineEdit(this);
    le_channelName->setObjectName(QStringLiteral("le_channelName"));
    nameRow->addRow(QStringLiteral("Channel Name :"), le_channelName);
    layout->addLayout(nameRow);

    gb_axisRects = new QGroupBox(QStringLiteral("Axis Rect(s)"), this);
    gb_axisRects->setObjectName(QStringLiteral("gb_axisRects"));
    auto* choice = new QHBoxLayout(gb_axisRects);
    rb_single = new QRadioButton(QStringLiteral("Single"), gb_axisRects);
    rb_single->setObjectName(QStringLiteral("rb_single"));
    rb_multiple = new QRadioButton(QStringLiteral("Multiple"), gb_axisRects);
    rb_multiple->setObjectName(QStringLiteral("rb_multiple"));
    rb_single->setChecked(true);
    choice->addWidget(rb_single);
    choice->addWidget(rb_multiple);
    gb_axisRects->hide();
    layout->addWidget(gb_axisRects);
    connect(rb_multiple, &QRadioButton::toggled, this, [this](bool checked) { multipleAxisRects = checked; });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    connect(buttons, &QDialogButtonBox::accepted, this, &GraphOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void GraphOptionsDialog::showAxisRectChoice()
{
    gb_axisRects->show();
}

void GraphOptionsDialog::setMultipleAxisRects(bool multiple)
{
    multipleAxisRects = multiple;
    (multiple ? rb_multiple : rb_single)->setChecked(true);
}

void GraphOptionsDialog::setChannelName(const QString& name)
{
    channelName = name;
    le_channelName->setText(name);
}

void GraphOptionsDialog::accept()
{
    // An empty field keeps the former name: a channel never loses its name by accident.
    const QString text = le_channelName->text().trimmed();
    if (!text.isEmpty())
        channelName = text;
    QDialog::accept();
}
