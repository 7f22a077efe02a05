// The catalogue of charts; see chart_catalogue.h. Each candidate is opened
// and closed through the chart library's listing (chart_listing.h), as the
// tag opens it, so a chart is listed exactly when the tag can open it at
// start.
#include "chart_catalogue.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "chart_listing.h"

namespace {

namespace fs = std::filesystem;

// The tag joins DIRECTORY and FILENAME in a buffer of 256 bytes.
constexpr std::size_t TagPathLimit = 255;
// Longer names are left out: they would only be typed into URLs.
constexpr std::size_t NameLimit = 128;
// The longest attribution taken from a credits file.
constexpr std::size_t AttributionLimit = 200;

const char* const ChartExtensions[] = {".tif", ".tiff", ".png", ".jpg", ".jpeg",
                                       ".gif", ".bmp",  ".kap"};

std::string Lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsCandidate(const fs::path& file) {
    const std::string name = file.filename().string();
    if (name.empty() || name[0] == '.' || Lowered(name) == "mark.bmp") return false;
    const std::string extension = Lowered(file.extension().string());
    return std::find(std::begin(ChartExtensions), std::end(ChartExtensions), extension) !=
           std::end(ChartExtensions);
}

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Fills the size, the bounds and the centre of the chart at directory +
// fileName. Returns 0 when the chart library does not open it (it says why on
// stderr and in the diagnostic log itself) or, with the problem, when its
// corners or its middle do not convert.
int ProbeChart(ChartEntry& entry, std::string& problem) {
    CListedChart chart;
    if (!chart.Open(entry.directory + entry.fileName).IsOk()) return 0;
    ChartDescription description;
    const CChartStatus described = chart.Describe(description);
    if (!described.IsOk()) {
        problem = described.Reason();
        return 0;
    }
    entry.description = description;
    return 1;
}

// The first line of text of a credits file, printable and at most
// AttributionLimit characters; empty when there is no such file.
std::string ReadAttribution(const std::string& path) {
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::string();
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (line.empty() && std::getline(file, line)) {
        if (line.size() > AttributionLimit) line.resize(AttributionLimit);
        for (char& c : line) {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F) c = ' ';
        }
        const std::string::size_type first = line.find_first_not_of(' ');
        line = first == std::string::npos ? std::string() : line.substr(first, line.find_last_not_of(' ') - first + 1);
    }
    return line;
}

// The candidate chart files directly in folder, in name order.
std::vector<fs::path> CandidatesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && IsCandidate(it->path())) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int CChartCatalogue::Scan(const std::string& folder, std::vector<std::string>& notes) {
    charts_.clear();
    std::error_code error;
    const fs::path root = fs::canonical(folder, error);
    if (error || !fs::is_directory(root, error)) return 0;

    // The charts among the candidates of one folder, unnamed.
    auto chartsIn = [&](const fs::path& where) {
        std::vector<ChartEntry> charts;
        for (const fs::path& file : CandidatesIn(where)) {
            ChartEntry entry;
            entry.directory = file.parent_path().string() + "/";
            entry.fileName = file.filename().string();
            const std::string path = entry.directory + entry.fileName;
            if (HasControlCharacter(path)) {
                notes.push_back("left out a file in " + entry.directory +
                                ": its name holds control characters");
                continue;
            }
            if (path.size() > TagPathLimit) {
                notes.push_back("left out " + path + ": the tag takes paths of at most 255 characters");
                continue;
            }
            std::string problem;
            if (ProbeChart(entry, problem) == 0) {
                if (!problem.empty()) notes.push_back("left out " + path + ": " + problem);
                continue;
            }
            entry.hasWatermark = fs::is_regular_file(entry.directory + "mark.bmp", error);
            entry.attribution = ReadAttribution(entry.directory + "credits.txt");
            charts.push_back(entry);
        }
        return charts;
    };
    auto stem = [](const ChartEntry& entry) { return fs::path(entry.fileName).stem().string(); };

    std::vector<ChartEntry> found = chartsIn(root);
    for (ChartEntry& entry : found) entry.name = stem(entry);
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.' && it->is_directory(error)) folders.push_back(it->path());
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& sub : folders) {
        std::vector<ChartEntry> charts = chartsIn(sub);
        const std::string folderName = sub.filename().string();
        for (ChartEntry& entry : charts) {
            entry.name = charts.size() == 1 ? folderName : folderName + "/" + stem(entry);
            found.push_back(entry);
        }
    }

    std::map<std::string, ChartEntry> byName;
    for (const ChartEntry& entry : found) {
        const std::string path = entry.directory + entry.fileName;
        if (entry.name.empty() || entry.name.size() > NameLimit) {
            notes.push_back("left out " + path + ": its name is empty or longer than 128 characters");
        } else if (!byName.emplace(entry.name, entry).second) {
            const ChartEntry& first = byName[entry.name];
            notes.push_back("left out " + path + ": the name '" + entry.name + "' is taken by " +
                            first.directory + first.fileName);
        }
    }
    for (auto& named : byName) charts_.push_back(std::move(named.second));
    return 1;
}

const ChartEntry* CChartCatalogue::Find(const std::string& name) const {
    for (const ChartEntry& entry : charts_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}
