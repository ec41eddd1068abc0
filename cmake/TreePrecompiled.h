// The system headers most sources of the tree's libraries start with, compiled once for all of
// them (cmake/Orvex.cmake, orvex_library_precompiled_headers): parsing them was over a third of
// a library source's compile. Only system headers: no header of the tree.
#include <QtWidgets>
#include <qcustomplot.h>
#include <opencv2/core.hpp>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>
