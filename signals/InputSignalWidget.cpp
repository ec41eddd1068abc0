/*
 * Shows a large, centred "N / A" that fills the page of a channel with no output signal to edit.
 */
#include "signals/InputSignalWidget.h"

#include <QLabel>
#include <QVBoxLayout>

InputSignalWidget::InputSignalWidget(QWidget* parent) : AbstractSignalWidget(parent)
{
    setObjectName(QStringLiteral("InputSignalWidget"));
    setWindowTitle(tr("Form"));
    resize(188, 218);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("N / A"), this);
    label->setObjectName(QStringLiteral("label"));
    // The label's font is changed as a copy, so it takes effect only once setFont hands it back.
    QFont font = label->font();
    font.setPointSize(30);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setScaledContents(true);
    label->setAlignment(Qt::AlignCenter);
    // Keeps the text from being selected or focused like content.
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(label);
}
