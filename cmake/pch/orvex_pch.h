// The heavy headers nearly every source of the tree includes, parsed once per build and shared
// by the libraries and tests (cmake/Orvex.cmake, orvex_use_pch).
#pragma once

#include <QtCore>
#include <QtGui>
#include <QtWidgets>

#include <qcustomplot.h>

#include <opencv2/core.hpp>
