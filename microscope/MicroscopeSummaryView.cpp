/*
 * Shows texts that arrive ready-made and passes the Record box's toggles on as recordToggled. It
 * formats nothing, so units belong in the caller's text. The status reads "Stopped" until the
 * first setStatus.
 */
#include "microscope/MicroscopeSummaryView.h"

#include "ui_MicroscopeSummaryView.h"

MicroscopeSummaryView::MicroscopeSummaryView(QWidget* parent) : QWidget(parent), ui(new Ui::MicroscopeSummaryView)
{
    ui->setupUi(this);
    ui->lb_status->setText(tr("Stopped"));
    connect(ui->cb_record, SIGNAL(toggled(bool)), this, SIGNAL(recordToggled(bool)));
}

MicroscopeSummaryView::~MicroscopeSummaryView()
{
    delete ui;
}

void MicroscopeSummaryView::setExposure(QString value) { ui->lb_exposure->setText(value); }
void MicroscopeSummaryView::setFps(QString value) { ui->lb_fps->setText(value); }
void MicroscopeSummaryView::setGain(QString value) { ui->lb_gain->setText(value); }
void MicroscopeSummaryView::setStatus(QString value) { ui->lb_status->setText(value); }
