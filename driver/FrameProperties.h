#pragma once

// Geometry of one sensor's frames, shared by its sensor driver and its frame builder.
struct FrameProperties
{
    int rows = 630;
    int columns = 630;
    int bytesPerPixel = 2;
    int headerBytes = 32;
    int frameBytes = 630 * 630 * 2;
    int datagramBytes = 3592;
};
