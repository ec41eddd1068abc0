// The Qt headers nearly every test source includes, precompiled once for all test executables
// (cmake/Orvex.cmake). Only what every test may see: no header of the tree.
#include <QtTest>
#include <QtWidgets>
