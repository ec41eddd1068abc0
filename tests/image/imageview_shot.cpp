// Shows the image view as the microscope tab does (a 4-channel overlay frame, regions of each
// shape, one selected) and saves a screenshot: imageview_shot <output.png>
#include "image/OpenCvGraphicsWidget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <opencv2/imgproc.hpp>

// One view gets a region of each shape and one selection, is shown, and is saved from a timer once
// the event loop has run.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("imageview.png");

    // Blue-green-red-alpha gradient with bright "cells": red should look red.
    cv::Mat frame(512, 512, CV_8UC4);
    // On a 512-pixel frame c / 4 and r / 4 run from 0 to 127, so both fit a uchar without
    // wrapping.
    for (int r = 0; r < frame.rows; ++r)
        for (int c = 0; c < frame.cols; ++c)
            frame.at<cv::Vec4b>(r, c) = cv::Vec4b(uchar(c / 4), uchar(r / 4), 40, 255);
    cv::circle(frame, cv::Point(150, 150), 30, cv::Scalar(0, 0, 255, 255), cv::FILLED);  // red
    cv::circle(frame, cv::Point(380, 140), 24, cv::Scalar(0, 255, 0, 255), cv::FILLED);  // green
    cv::circle(frame, cv::Point(260, 380), 28, cv::Scalar(255, 0, 0, 255), cv::FILLED);  // blue

    OpenCvGraphicsWidget view;
    view.setWindowTitle(QStringLiteral("Image view (%1 viewport)")
                            .arg(view.usesOpenGlViewport() ? QStringLiteral("OpenGL") : QStringLiteral("plain")));
    view.setMinimumSize(200, 200);
    view.resize(700, 700);
    view.setImage(frame);
    // Set before the regions are added: in single mode each addRoi replaces the region before it.
    view.setMultiRoiMode(true);
    view.setRoiDrawingEnabled(true);

    Contour c;
    view.setRoiShape(Circle);
    // Covers 110 to 190 both ways, so the circle is centred on the red cell at (150, 150).
    c.setFromRect(QRect(110, 110, 81, 81));
    view.addRoi(c);
    view.setRoiShape(Rectangle);
    c.setFromRect(QRect(340, 100, 80, 80));
    view.addRoi(c);
    view.setRoiShape(Freehand);
    c.setPoints({{220, 340}, {300, 345}, {310, 410}, {250, 430}, {215, 400}});
    view.addRoi(c);
    view.setRoiShape(Square);
    c.setFromRect(QRect(40, 420, 60, 60));
    view.addRoi(c);
    // Indices count from 0 in the order added, so 1 is the rectangle.
    view.setSelectedRois({1});
    view.show();
    view.setFitInView(true);
    qInfo("viewport: %s", view.usesOpenGlViewport() ? "OpenGL" : "plain");

    // The delay lets show and paint events run first. The lambda's references stay valid because
    // exec returns before main's locals go.
    QTimer::singleShot(800, [&]() {
        view.grab().save(output);
        // Window 0 means the whole screen; shot.png gives shot_screen.png.
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString(output).replace(QStringLiteral(".png"), QStringLiteral("_screen.png")));
        app.quit();
    });
    return app.exec();
}
