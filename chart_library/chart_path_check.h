// Decides which chart names may reach GDAL, and identifies the file behind a
// name so that a chart kept open between requests is never served after the
// file was replaced.
//
// The name comes from a web page, and GDAL opens far more than files: URLs
// through its virtual file systems, database connection strings, driver
// prefixes such as "GTIFF_DIR:" and XML given in place of a name. Only an
// existing regular file gets through, under a name that GDAL can take for
// nothing but a path on disk.
#ifndef TESSERIN_CHART_LIBRARY_CHART_PATH_CHECK_H
#define TESSERIN_CHART_LIBRARY_CHART_PATH_CHECK_H

#include <string>

#include "chart_disk.h"
#include "chart_status.h"

// Stats path; 1 with identity filled when it names an existing file of any
// kind, 0 otherwise.
int ReadFileIdentity(const char* path, FileIdentity& identity, bool& isRegular);

// Ok when path may be opened as a chart: gdalName is the name to give
// GDAL and identity the file's. NameRefused with a short reason otherwise.
CChartStatus CheckChartPath(const char* path, std::string& gdalName, FileIdentity& identity);

#endif  // TESSERIN_CHART_LIBRARY_CHART_PATH_CHECK_H
