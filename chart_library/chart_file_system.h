// The file system GDAL reads charts through. Every file GDAL opens for a
// chart, the chart itself and its side files alike (.aux.xml, .ovr, .msk,
// .aux, world files), goes through it, under a name of its own prefix:
//  - the open never waits and what it opened is checked: a FIFO, device or
//    socket under a side file's name is refused, not waited on or read
//    without end;
//  - nothing but a file on disk is reached: names that would lead to another
//    of GDAL's virtual file systems are refused;
//  - while a chart is being opened (CChartOpenAudit), a side file over
//    SideFileBudgetBytes is refused too, since GDAL reads such files whole,
//    and the first refusal is kept so that the chart can be refused with it.
//    External overviews (.ovr) and masks (.msk) are exempt: GDAL reads them
//    a block at a time, like the chart, and large ones are ordinary.
// Only reading is offered.
#ifndef TESSERIN_CHART_LIBRARY_CHART_FILE_SYSTEM_H
#define TESSERIN_CHART_LIBRARY_CHART_FILE_SYSTEM_H

#include <cstdint>
#include <string>

// The most a side file may hold: a 3 GB sparse .aux.xml beside a chart would
// otherwise be read and parsed whole on every open.
constexpr std::uint64_t SideFileBudgetBytes = std::uint64_t{16} << 20;

// Installs the file system in GDAL, once per process; later calls do
// nothing.
void InstallChartFileSystem();

// The name under which GDAL reads the file at path (a path on disk, already
// screened by CheckChartPath; relative paths are taken from the working
// directory), or empty when the working directory cannot be had.
std::string ChartFileSystemName(const std::string& path);

// The path on disk behind a name of the file system; other names unchanged.
std::string ChartFileSystemPath(const std::string& name);

// While it lives, the files that GDAL opens on this thread other than the
// chart at chartPath are side files of that chart, held to the side-file
// rules above. Audits do not nest.
class CChartOpenAudit {
public:
    explicit CChartOpenAudit(const std::string& chartPath);
    ~CChartOpenAudit();
    CChartOpenAudit(const CChartOpenAudit&) = delete;
    CChartOpenAudit& operator=(const CChartOpenAudit&) = delete;

    // Empty while no side file was refused; otherwise the reason, naming
    // the first refused file.
    const std::string& Refusal() const { return refusal_; }

    // For the file system: notes a refused side file, the first one only.
    void Refuse(const std::string& path, const char* why);
    bool IsChart(const std::string& path) const { return path == chartPath_; }

private:
    std::string chartPath_;
    std::string refusal_;
};

#endif  // TESSERIN_CHART_LIBRARY_CHART_FILE_SYSTEM_H
