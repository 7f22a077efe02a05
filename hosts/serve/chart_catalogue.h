// The charts a server offers, found once at start in the folder it was
// given: each chart file there that the chart library opens, and each
// sub-folder holding such files. Clients name a chart by its name alone; the
// catalogue is the only place a name turns into a directory and a file, so
// nothing a client sends ever reaches a path.
//
// Names: a chart file directly in the folder is named by its file name less
// the extension (charts/harbour.tif is "harbour"); a sub-folder holding one
// chart by the sub-folder's name (charts/puget-sound/puget-sound.tif is
// "puget-sound"); a sub-folder holding several gives each "folder/stem".
// Hidden entries, the watermark mark.bmp and files whose extension no chart
// driver reads are not tried.
#ifndef TESSERIN_HOSTS_SERVE_CHART_CATALOGUE_H
#define TESSERIN_HOSTS_SERVE_CHART_CATALOGUE_H

#include <string>
#include <vector>

#include "chart_listing.h"

struct ChartEntry {
    std::string name;
    // The chart's folder with its trailing '/', and the file in it: the
    // tag's DIRECTORY and FILENAME.
    std::string directory;
    std::string fileName;
    // Its size, its extent measured along its edges and its middle, as the
    // chart library describes it (chart_listing.h).
    ChartDescription description;
    // Whether mark.bmp lies beside the chart; the tag views a chart without
    // one, unmarked.
    bool hasWatermark = false;
    // The first line of credits.txt beside the chart, when there is one: the
    // chart's attribution, which a page shows with it.
    std::string attribution;
};

class CChartCatalogue {
public:
    // Looks through folder, opening each candidate with the chart library.
    // Returns 1 when the folder could be read (possibly holding no chart), 0
    // when not. Each file left out for a reason a person may want to know
    // (not a chart, a name taken twice, a path too long for the tag) adds a
    // line to notes.
    int Scan(const std::string& folder, std::vector<std::string>& notes);

    // In name order.
    const std::vector<ChartEntry>& Charts() const { return charts_; }
    // The chart of exactly that name, or nullptr.
    const ChartEntry* Find(const std::string& name) const;

private:
    std::vector<ChartEntry> charts_;
};

#endif  // TESSERIN_HOSTS_SERVE_CHART_CATALOGUE_H
