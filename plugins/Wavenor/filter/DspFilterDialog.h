#pragma once

#include <QDialog>
#include <QString>

#include "plugins/Wavenor/filter/DspFilterFactory.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class ResponsePlot;

// A ready dialog to describe a filter with every family, type, order and ripple, with the
// same cut-off rules and live response plot as the filter operation's form. Its description
// is readParam() once accepted.
//
// Object names: cb_family, cb_type, lb_passRipple, dsb_passRipple, lb_stopRipple,
// dsb_stopRipple, sb_order, dsb_low, dsb_high, lb_hint, cb_samplingRate, qcp_response.
class DspFilterDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DspFilterDialog(QWidget* parent = nullptr);
    ~DspFilterDialog() override;

    DspFilterFactory::DspFilterParam readParam() const;
    ResponsePlot* responsePlot() const { return mResponsePlot; }

private slots:
    void updateFilterControls();
    void updateFrequencyControls();
    void onValueChange();

private:
    struct Form;
    bool hasInvalidCutoff();
    void plotResponse(const DspFilterFactory::DspFilterParam& param);
    void validateAndDraw();

    Form* ui = nullptr;
    QString mLowHint;
    QString mHighHint;
    ResponsePlot* mResponsePlot = nullptr;
    bool mIsFormReady = false;
};
