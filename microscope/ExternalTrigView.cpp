/*
 * Builds the external trigger panel in code and turns its controls into signals and model values.
 * The checked state of the start button records whether an acquisition runs: a click, a mode
 * change and closing the window all go through it, and startClicked() then emits the start or stop
 * signal. The frame count and the album choice go straight into mModel, which getModel() hands
 * out. Running the acquisition and choosing the file are left to the receivers of the signals.
 */
#include "microscope/ExternalTrigView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>

#include "platform/qtawesome/QtAwesome.h"

namespace {
// Private-use code points, meant for the icon font that the constructor sets on the start button.
const QChar stopGlyph(0xF04D);
const QChar rocketGlyph(0xF135);
} // namespace

ExternalTrigView::ExternalTrigView(QWidget* parent)
    : QWidget(parent),
      mNormalModeText(tr("Normal mode: each trigger acquires the number of frames below.")),
      mGatedModeText(tr("Gated mode: frames are acquired while the trigger input is high."))
{
    setObjectName(QStringLiteral("ExternalTrigView"));
    setWindowTitle(tr("External trigger"));
    auto* grid = new QGridLayout(this);

    gatedModeCheckBox = new QCheckBox(tr("Gated mode"), this);
    gatedModeCheckBox->setObjectName(QStringLiteral("gatedModeCheckBox"));
    grid->addWidget(gatedModeCheckBox, 0, 0, 1, 3);
    lb_mode = new QLabel(mNormalModeText, this);
    lb_mode->setObjectName(QStringLiteral("lb_mode"));
    lb_mode->setWordWrap(true);
    grid->addWidget(lb_mode, 1, 0, 1, 3);

    w_gated = new QWidget(this);
    w_gated->setObjectName(QStringLiteral("w_gated"));
    auto* gatedLayout = new QHBoxLayout(w_gated);
    gatedLayout->setContentsMargins(0, 0, 0, 0);
    gatedLayout->addWidget(new QLabel(tr("Acquisition follows the trigger level."), w_gated));
    w_gated->setVisible(false);
    grid->addWidget(w_gated, 2, 0, 1, 3);

    lb_nbPoints = new QLabel(tr("Frames per trigger"), this);
    lb_nbPoints->setObjectName(QStringLiteral("lb_nbPoints"));
    sb_nbPoints = new QSpinBox(this);
    sb_nbPoints->setObjectName(QStringLiteral("sb_nbPoints"));
    // The range comes before the value, because a spin box clamps to its current range, 0 to 99 by
    // default.
    sb_nbPoints->setRange(1, 100000);
    sb_nbPoints->setValue(mModel.getNbPoints());
    grid->addWidget(lb_nbPoints, 3, 0);
    grid->addWidget(sb_nbPoints, 3, 1, 1, 2);

    auto* album = new QCheckBox(tr("Show images in the album"), this);
    album->setObjectName(QStringLiteral("cb_displayAlbum"));
    grid->addWidget(album, 4, 0, 1, 3);

    le_filename = new QLineEdit(this);
    le_filename->setObjectName(QStringLiteral("le_filename"));
    le_filename->setReadOnly(true);
    auto* pb_filename = new QToolButton(this);
    pb_filename->setObjectName(QStringLiteral("pb_filename"));
    pb_filename->setText(QStringLiteral("..."));
    grid->addWidget(new QLabel(tr("File"), this), 5, 0);
    grid->addWidget(le_filename, 5, 1);
    grid->addWidget(pb_filename, 5, 2);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    grid->addWidget(progressBar, 6, 0, 1, 3);

    pb_start = new QPushButton(this);
    pb_start->setObjectName(QStringLiteral("pb_start"));
    pb_start->setCheckable(true);
    // Without QtAwesome the button keeps the default font; the word after the glyph still says
    // what it does.
    if (getQtAwesome())
        pb_start->setFont(getQtAwesome()->font(12));
    pb_start->setText(QString(rocketGlyph) + QStringLiteral(" Start"));
    grid->addWidget(pb_start, 7, 0, 1, 3);

    // Connected after the initial setValue(), so building the panel does not write the count back
    // to the model.
    connect(sb_nbPoints, qOverload<int>(&QSpinBox::valueChanged), this, &ExternalTrigView::nbPointChanged);
    connect(album, &QCheckBox::toggled, &mModel, &ExternalTrigModel::setDisplayAlbum);
    connect(pb_filename, &QToolButton::clicked, this, &ExternalTrigView::setFilenameClicked);
    connect(pb_start, &QPushButton::toggled, this, &ExternalTrigView::startClicked);
    // Connects on_gatedModeCheckBox_clicked() by object name, so the check box must already exist
    // and keep its name.
    QMetaObject::connectSlotsByName(this);
}

void ExternalTrigView::setFilename(QString filename)
{
    le_filename->setText(filename);
}

void ExternalTrigView::nbPointChanged(int value)
{
    mModel.setNbPoints(value);
}

// Driven by clicked, which a programmatic setChecked() on the box does not emit.
void ExternalTrigView::on_gatedModeCheckBox_clicked(bool enable)
{
    lb_nbPoints->setVisible(!enable);
    sb_nbPoints->setVisible(!enable);
    sb_nbPoints->setEnabled(!enable);
    progressBar->setVisible(!enable);
    w_gated->setVisible(enable);
    lb_mode->setText(enable ? mGatedModeText : mNormalModeText);
    // Set before the button is released: startClicked(false) reads it to keep the frame count
    // disabled in gated mode, and receivers of stopExternalTrig() already see the new mode in
    // isGated().
    mIsGated = enable;
    // A running acquisition stops when the mode changes (through startClicked(false)).
    pb_start->setChecked(false);
}

// Runs on each change of the button's checked state, so unchecking a button that is already up
// emits no second stop.
void ExternalTrigView::startClicked(bool toggled)
{
    if (toggled) {
        pb_start->setText(QString(stopGlyph) + QStringLiteral(" Stop"));
        // An empty range (0 to 0) turns the bar into a busy indicator; 0 to 100 below ends it.
        progressBar->setRange(0, 0);
        emit startExternalTrig();
    } else {
        pb_start->setText(QString(rocketGlyph) + QStringLiteral(" Start"));
        progressBar->setRange(0, 100);
        emit stopExternalTrig();
    }
    le_filename->setEnabled(!toggled);
    sb_nbPoints->setEnabled(!toggled && !mIsGated);
}

void ExternalTrigView::closeEvent(QCloseEvent* e)
{
    // Closing the panel ends a running acquisition first.
    if (pb_start->isChecked())
        pb_start->setChecked(false);
    // Emitted after the stop signal, and also when nothing was running.
    emit closing();
    e->accept();
}
