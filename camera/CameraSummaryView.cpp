/*
 * Builds a small fixed panel of labels and one check box, and passes values through it in both
 * directions. Texts arrive through the setter slots and are shown exactly as given, so the sender
 * does the formatting and adds the units. The tick of the record box leaves as recordToggled. The
 * panel keeps no other state of its own.
 */
#include "camera/CameraSummaryView.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Names the label so it can be found by object name or addressed in a style sheet; the parent
// given here owns it.
QLabel* namedLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

CameraSummaryView::CameraSummaryView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CameraSummaryView"));
    resize(162, 214);
    setMaximumSize(180, 250);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    auto* groupBox = new QGroupBox(tr("Behavior Camera"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    outer->addWidget(groupBox);
    auto* inner = new QVBoxLayout(groupBox);

    auto* setup = new QGroupBox(tr("Setup"), groupBox);
    setup->setObjectName(QStringLiteral("groupBox_2"));
    auto* form = new QFormLayout(setup);
    // The three value labels hold placeholder text until their setters are first called, so the
    // sender should supply the starting values as well as later changes.
    lb_exposure = namedLabel(QStringLiteral("lb_exposure"), tr("TextLabel"), setup);
    lb_fps = namedLabel(QStringLiteral("lb_fps"), tr("TextLabel"), setup);
    lb_gain = namedLabel(QStringLiteral("lb_gain"), tr("TextLabel"), setup);
    form->addRow(namedLabel(QStringLiteral("label"), tr("Exposure:"), setup), lb_exposure);
    form->addRow(namedLabel(QStringLiteral("label_2"), tr("FPS: "), setup), lb_fps);
    form->addRow(namedLabel(QStringLiteral("label_3"), tr("Gain:"), setup), lb_gain);
    inner->addWidget(setup);

    auto* status = new QGroupBox(tr("Status"), groupBox);
    status->setObjectName(QStringLiteral("groupBox_3"));
    auto* statusLayout = new QVBoxLayout(status);
    cb_record = new QCheckBox(tr("Record"), status);
    cb_record->setObjectName(QStringLiteral("cb_record"));
    statusLayout->addWidget(cb_record);
    auto* row = new QHBoxLayout();
    row->addWidget(namedLabel(QStringLiteral("label_4"), tr("Status: "), status));
    lb_status = namedLabel(QStringLiteral("lb_status"), tr("Stopped"), status);
    lb_status->setAlignment(Qt::AlignCenter);
    // Expanding lets the status take the rest of the row, which centres its text in the free space
    // instead of right beside the caption.
    lb_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(lb_status);
    statusLayout->addLayout(row);
    inner->addWidget(status);

    // Connects toggled and not clicked, so the signal would also follow a change of the box made
    // by code.
    connect(cb_record, &QCheckBox::toggled, this, &CameraSummaryView::recordToggled);
}

void CameraSummaryView::setExposure(QString value)
{
    lb_exposure->setText(value);
}

void CameraSummaryView::setFps(QString value)
{
    lb_fps->setText(value);
}

void CameraSummaryView::setGain(QString value)
{
    lb_gain->setText(value);
}

void CameraSummaryView::setStatus(QString value)
{
    lb_status->setText(value);
}
