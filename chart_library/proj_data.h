// Where PROJ finds its database (proj.db) and grids. On Windows the library
// ships them itself, in the folder "proj" beside its own DLL, and finds them
// by the DLL's own location: never through PATH, and never through a
// PROJ_DATA or PROJ_LIB that the server's environment may point at another
// PROJ's data of another version. Elsewhere PROJ's own search finds the
// system's installed data.
#ifndef TESSERIN_CHART_LIBRARY_PROJ_DATA_H
#define TESSERIN_CHART_LIBRARY_PROJ_DATA_H

#include <proj.h>

#include <string>

// The folder of the library's own PROJ data, or empty where PROJ's own
// search applies (or the folder cannot be had).
std::string OwnProjDataFolder();

// Points GDAL's PROJ contexts at the library's own data; to be called before
// GDAL first uses PROJ. Does nothing where PROJ's own search applies.
void UseOwnProjDataInGdal();

// The same for a context of the library's own.
void UseOwnProjData(PJ_CONTEXT* context);

#endif  // TESSERIN_CHART_LIBRARY_PROJ_DATA_H
