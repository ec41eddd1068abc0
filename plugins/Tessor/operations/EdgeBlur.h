#pragma once

#include <opencv2/core.hpp>

// The Gaussian blur of the alignment's edge map: a single-channel CV_64F image blurred with the
// side x side Gaussian of cv::GaussianBlur (sigma from the side, reflect-101 border), giving the
// same doubles, bit for bit, as that call gives on the same processor, in a fraction of its
// time (OpenCV filters doubles one pixel at a time).
//
// Bit for bit because the estimated shifts, and so the frames moved and the shift files written,
// must not change from one version to the next: every output is summed over the kernel in
// OpenCV's order (rows: weight 0 to side - 1; columns: the centre, then each pair of rows at
// equal distance added first), with fused multiply-adds exactly where OpenCV's build uses them
// (its AVX2 code, taken on processors that have AVX2) and separate products and sums elsewhere.
// Only the pixels computed side by side differ.
//
// Images narrower or lower than the kernel are handed to cv::GaussianBlur itself.
void edgeBlur(const cv::Mat& src, cv::Mat& dst, int side);

// Whether edgeBlur sums with fused multiply-adds here (as OpenCV does on this processor).
bool edgeBlurFuses();
