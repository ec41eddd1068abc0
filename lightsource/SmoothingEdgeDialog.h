/*
 * Declares a dialog that is loaded with setPulse, run, and read back with getPulse. Edits reach
 * the stored pulse as they are made, not at OK, so the dialog result tells whether they count.
 */
#pragma once

#include <QDialog>

#include "lightsource/LightSourceSettings.h"

class QCustomPlot;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// Replaces the sharp edges of a square pulse by linear ramps: rise, plateau and fall, which
// together make the pulse's active time and must fit in its period.
class SmoothingEdgeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SmoothingEdgeDialog(QWidget* parent = nullptr);

    void setPulse(const nsLightSources::PulseSettings& pulse);
    nsLightSources::PulseSettings getPulse() const { return mPulse; }
    // Judges the values now in the boxes against the period of the stored pulse, so it means
    // little before setPulse has supplied a period.
    bool isPulseValid() const;

    QSpinBox* risingTimeBox() const { return mRisingTime; }
    QSpinBox* plateauTimeBox() const { return mPlateauTime; }
    QSpinBox* fallingTimeBox() const { return mFallingTime; }
    QSpinBox* timeOnBox() const { return mTimeOn; }
    QLabel* errorLabel() const { return mError; }
    QStackedWidget* previewStack() const { return mStack; }
    QCustomPlot* previewPlot() const { return mPlot; }
    QPushButton* okButton() const { return mOk; }
    QPushButton* cancelButton() const { return mCancel; }

private slots:
    void onAcceptClicked(bool invalidClick);
    void onCancelClicked(bool invalidClick);
    void onRisingTimeChanged(int timeMs);
    void onTimeOnChanged(int timeMs);
    void onFallingTimeChanged(int timeMs);

private:
    void buildForm();
    void preparePlot();
    void validateEdges();
    void updatePreview();
    void showModulationError();
    int boxSum() const;

    // Working copy of the caller's pulse; the slots and validateEdges keep its times in step with
    // the boxes.
    nsLightSources::PulseSettings mPulse;
    QSpinBox* mRisingTime = nullptr;
    QSpinBox* mPlateauTime = nullptr;
    QSpinBox* mFallingTime = nullptr;
    // Shows the sum of the three boxes above and is not an input.
    QSpinBox* mTimeOn = nullptr;
    QLabel* mError = nullptr;
    QStackedWidget* mStack = nullptr;
    QCustomPlot* mPlot = nullptr;
    QPushButton* mOk = nullptr;
    QPushButton* mCancel = nullptr;
};
