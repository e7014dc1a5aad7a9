// Corners and faces of the wireframe solid: two square frustums joined at
// their wide bases.
#include "scenes/wireframe_solid.h"

const Point3D SolidVertices[kSolidCorners] = {
    {-20, -30, 20},  {20, -30, 20},  {40, 0, 40},  {-40, 0, 40},  {20, 30, 20},  {-20, 30, 20},
    {-20, -30, -20}, {20, -30, -20}, {40, 0, -40}, {-40, 0, -40}, {20, 30, -20}, {-20, 30, -20},
};

const uint8_t SolidFaces[kSolidFaces][4] = {
    {1, 2, 3, 4},    {4, 3, 5, 6},  {2, 8, 9, 3},   {3, 9, 11, 5}, {8, 7, 10, 9},
    {9, 10, 12, 11}, {7, 1, 4, 10}, {10, 4, 6, 12}, {7, 8, 2, 1},  {6, 5, 11, 12},
};
