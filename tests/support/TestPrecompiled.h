// The system headers nearly every test source includes, precompiled once for all test executables
// (cmake/Orvex.cmake). Only what every test may see: no header of the tree. QCustomPlot and
// OpenCV's core come in with the headers of the plots, images and consoles, in over half of the
// test sources; parsing them was a third of such a source's compile.
#include <QtTest>
#include <QtWidgets>
#include <qcustomplot.h>
#include <opencv2/core.hpp>
