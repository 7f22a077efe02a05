// ControlPoint: one georeferencing control point, an image position paired
// with the geographic position found there. The fit attaches no units; the
// control grid stores output-pixel offsets from the picture's centre.
#ifndef TESSERIN_GEOREF_CONTROL_POINT_H
#define TESSERIN_GEOREF_CONTROL_POINT_H

struct ControlPoint {
    double x;
    double y;
    double latitude;
    double longitude;
};

#endif  // TESSERIN_GEOREF_CONTROL_POINT_H
