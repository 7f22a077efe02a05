// The routes of tesserin-serve; see serve_service.h.
#include "serve_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>

#include "access_log.h"
#include "chart_listing.h"
#include "jpeg_size.h"
#include "page_files.h"
#include "view_parameters.h"
#include "view_json.h"
#include "view_runner.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The first bytes of a JPEG hold its frame header: looked for in the first
// read, and then in the longer one.
constexpr std::size_t JpegFirstRead = 1024;
// The first bytes of a JPEG hold its frame header.
constexpr std::size_t JpegHeadBytes = 65536;

// The tag's texts are single-byte strings of any encoding; bytes that are no
// UTF-8 are replaced rather than failing the answer.
std::string Dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void SendJson(HttpResponse& response, int status, const Json& body) {
    response.status = status;
    response.SetHeader("Cache-Control", "no-store");
    response.SetContent(Dump(body), "application/json");
}

void SendError(HttpResponse& response, int status, const std::string& error,
               const std::string& diagnostics) {
    SendJson(response, status, Json{{"error", error}, {"diagnostics", diagnostics}});
}

const char* StatusText(int status) {
    switch (status) {
        case 400: return "Bad request";
        case 404: return "Not found";
        case 405: return "Method not allowed";
        case 413: return "Payload too large";
        case 414: return "Request target too long";
        case 416: return "Range not satisfiable";
        case 431: return "Request headers too large";
        case 503: return "Server busy";
        // Statuses without a line of their own are told apart by range: 502 gives "Server error",
        // 415 "Request refused".
        default: return status >= 500 ? "Server error" : "Request refused";
    }
}

Json ChartJson(const ChartEntry& chart) {
    return Json{{"name", chart.name},
                {"width", chart.description.pixelWidth},
                {"height", chart.description.pixelHeight},
                {"bounds",
                 {{"north", chart.description.north},
                  {"south", chart.description.south},
                  {"east", chart.description.east},
                  {"west", chart.description.west}}},
                {"centre", {{"latitude", chart.description.centreLatitude}, {"longitude", chart.description.centreLongitude}}},
                {"watermark", chart.hasWatermark},
                {"attribution", chart.attribution.empty() ? Json(nullptr) : Json(chart.attribution)}};
}

// Whether a view the tag raised an error for was refused for what the
// request asked, which is the request's to mend rather than ours: its chart
// no longer opens (the file changed since the server started), or the chart
// does not place the centre asked for. The chart library is asked again; the
// tag's texts are passed on, never read.
bool RefusedForTheRequest(const ChartEntry& chart, const ViewParameters& parameters) {
    CListedChart listed;
    if (!listed.Open(chart.directory + chart.fileName).IsOk()) return true;
    return !listed.Places(parameters.latitude, parameters.longitude);
}

// What stands at a view's JPGPATH once the tag returned: whether a file is
// there, its bytes, and its pixel size from its frame header (0 x 0 when it
// is no JPEG), through one open of the file.
struct WrittenPicture {
    bool exists = false;
    bool jpeg = false;
    std::uintmax_t bytes = 0;
    int width = 0;
    int height = 0;
};

WrittenPicture ReadWritten(const std::string& path) {
    WrittenPicture picture;
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return picture;
    struct stat status;
    if (fstat(file, &status) == 0) {
        picture.exists = true;
        picture.bytes = static_cast<std::uintmax_t>(status.st_size);
        // The tag's frame header comes within the first few hundred bytes;
        // a JPEG with long segments before it is read further.
        std::string head(JpegFirstRead, '\0');
        ssize_t got = pread(file, &head[0], head.size(), 0);
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        picture.jpeg = ReadJpegSize(head, picture.width, picture.height) != 0;
        if (!picture.jpeg && head.size() == JpegFirstRead) {
            head.resize(JpegHeadBytes);
            got = pread(file, &head[0], head.size(), 0);
            head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
            picture.jpeg = ReadJpegSize(head, picture.width, picture.height) != 0;
        }
    }
    close(file);
    return picture;
}

// The whole of the regular file at path, never through a link put in its
// place: only pictures the tag wrote are served.
bool ReadWhole(const std::string& path, std::string& bytes) {
    const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return false;
    struct stat status;
    bool read = fstat(file, &status) == 0 && S_ISREG(status.st_mode);
    bytes.clear();
    char buffer[65536];
    while (read) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            read = got == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    close(file);
    return read;
}

// The limits on what a request may carry and the methods answered, checked
// before any route. True when that answered the request.
bool RefusedByLimits(const HttpRequest& request, HttpResponse& response) {
    std::size_t headerBytes = 0;
    for (const auto& header : request.headers) {
        headerBytes += header.first.size() + header.second.size() + 4;
    }
    if (request.target.size() > TargetLimit) {
        SendError(response, 414, StatusText(414),
                  "the path and query may be at most " + std::to_string(TargetLimit) +
                      " bytes long");
        return true;
    }
    if (request.headers.size() > HeaderCountLimit || headerBytes > HeaderBytesLimit) {
        SendError(response, 431, StatusText(431),
                  "at most " + std::to_string(HeaderCountLimit) + " headers of " +
                      std::to_string(HeaderBytesLimit) + " bytes in all are read");
        return true;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        response.SetHeader("Allow", "GET, HEAD");
        SendError(response, 405, StatusText(405), "only GET and HEAD are answered");
        return true;
    }
    // A view writes a picture: only a GET asks for one.
    if (request.method == "HEAD" && request.path == "/api/view") {
        response.SetHeader("Allow", "GET");
        SendError(response, 405, StatusText(405), "only GET runs a view");
        return true;
    }
    if (request.version == "HTTP/1.1" && !request.HasHeader("Host")) {
        SendError(response, 400, StatusText(400), "an HTTP/1.1 request names its Host");
        return true;
    }
    return false;
}

// The viewer page's files, by their names at the top of the tree.
void ServePageFile(const HttpRequest& request, HttpResponse& response) {
    const PageFile* file = FindPageFile(request.path);
    if (file == nullptr) {
        SendError(response, 404, StatusText(404), "nothing is served at " + request.path);
        return;
    }
    // The page loads nothing but its own files and the pictures.
    response.SetHeader("Cache-Control", "no-cache");
    response.SetHeader("X-Content-Type-Options", "nosniff");
    response.SetHeader("Content-Security-Policy",
                        "default-src 'self'; img-src 'self'; frame-ancestors 'none'");
    response.SetContent(std::string(reinterpret_cast<const char*>(file->bytes), file->size),
                        file->contentType);
}

// A picture's bytes [first, last] when the request asks for one range of
// them that the picture holds: "bytes=F-L", "bytes=F-" or "bytes=-N". Several
// ranges get the whole picture: an answer of a part for each would let a
// request of a few thousand ranges build an answer thousands of times the
// picture. Returns 0 for the whole picture, 1 for a range, -1 for a range
// the picture does not hold (416).
int ReadRange(const std::string& header, std::size_t size, std::size_t& first, std::size_t& last) {
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0 || header.find(',') != std::string::npos) return 0;
    const std::string range = header.substr(prefix.size());
    const std::size_t dash = range.find('-');
    const std::string from = range.substr(0, dash);
    const std::string to = dash == std::string::npos ? std::string("x") : range.substr(dash + 1);
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 15 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!(digits(from) || from.empty()) || !(digits(to) || to.empty()) || (from.empty() && to.empty())) return 0;
    if (from.empty()) {
        const std::size_t suffix = std::stoul(to);
        if (suffix == 0 || size == 0) return -1;
        first = suffix >= size ? 0 : size - suffix;
        last = size - 1;
        return 1;
    }
    first = std::stoul(from);
    last = to.empty() ? size - 1 : std::min<std::size_t>(std::stoul(to), size - 1);
    if (first >= size || (!to.empty() && std::stoul(to) < first)) return -1;
    return 1;
}

}  // namespace

CServeService::CServeService(TagEntry entry, const CChartCatalogue& catalogue,
                             CPictureStore& pictures, CViewSlots& views)
    : entry_(entry), catalogue_(catalogue), pictures_(pictures), views_(views) {
    Json charts = Json::array();
    for (const ChartEntry& chart : catalogue_.Charts()) charts.push_back(ChartJson(chart));
    chartsJson_ = Dump(Json{{"charts", charts}});
}

void CServeService::Handle(HttpRequest& request, int refusedStatus, const std::string& reason,
                           const CHttpResponder& responder) {
    const Clock::time_point start = Clock::now();
    HttpResponse response;
    if (refusedStatus != 0) {
        SendError(response, refusedStatus, StatusText(refusedStatus), reason);
    } else if (!RefusedByLimits(request, response)) {
        try {
            // A view runs here when a view slot is free, else it waits for
            // one; everything else is answered here at once.
            // The checks that refuse a view, its picture folder's share among
            // them, are made when it is asked for, not when a slot is free.
            PreparedView view;
            if (request.path == "/api/view" && PrepareView(request, response, view)) {
                auto held = std::make_shared<HttpRequest>(std::move(request));
                const bool queued = views_.Run([this, held, view, responder, start] {
                    HttpResponse answer;
                    try {
                        View(view, answer);
                    } catch (...) {
                        answer = HttpResponse();
                        SendError(answer, 500, StatusText(500), "the request failed inside the server");
                    }
                    Finish(*held, answer, responder, start);
                }) != 0;
                if (queued) return;
                request = std::move(*held);
                response.SetHeader("Retry-After", std::to_string(RetryAfterSeconds));
                SendError(response, 503, StatusText(503), "too many views are waiting; try again in a moment");
            } else if (request.path != "/api/view") {
                Route(request, response);
            }
        } catch (...) {
            response = HttpResponse();
            SendError(response, 500, StatusText(500), "the request failed inside the server");
        }
    }
    Finish(request, response, responder, start);
}

void CServeService::Finish(const HttpRequest& request, HttpResponse& response,
                           const CHttpResponder& responder, Clock::time_point start) const {
    if (!allowedOrigin_.empty()) {
        response.SetHeader("Access-Control-Allow-Origin", allowedOrigin_);
        if (allowedOrigin_ != "*") response.SetHeader("Vary", "Origin");
    }
    const double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const std::string line = FormatAccessLine(request.remoteAddress, request.method, request.target,
                                              request.version, response.status, response.body.size(),
                                              milliseconds);
    responder.Send(response);
    log_.Add(line);
}

void CServeService::Route(const HttpRequest& request, HttpResponse& response) const {
    const std::string& path = request.path;
    const std::string picturePrefix = "/views/";
    if (path == "/api/charts") {
        ListCharts(response);
    } else if (path.compare(0, picturePrefix.size(), picturePrefix) == 0) {
        const std::string name = path.substr(picturePrefix.size());
        const bool pictureName = name.size() == 36 && name.compare(32, 4, ".jpg") == 0 &&
                                 name.find_first_not_of("0123456789abcdef") == 32;
        if (pictureName) {
            Picture(request, name.substr(0, 32), response);
        } else {
            SendError(response, 404, StatusText(404), "nothing is served at " + path);
        }
    } else if (path == "/api/openapi.json" || path.find('/', 1) == std::string::npos) {
        ServePageFile(request, response);
    } else {
        SendError(response, 404, StatusText(404), "nothing is served at " + path);
    }
}

void CServeService::ListCharts(HttpResponse& response) const {
    response.SetHeader("Cache-Control", "no-cache");
    response.SetContent(chartsJson_, "application/json");
}

bool CServeService::PrepareView(const HttpRequest& request, HttpResponse& response,
                                PreparedView& view) const {
    ViewParameters& parameters = view.parameters;
    std::string problem;
    const std::string::size_type question = request.target.find('?');
    const std::string repeated =
        question == std::string::npos ? std::string() : RepeatedParameter(request.target.substr(question + 1));
    if (!repeated.empty()) {
        SendError(response, 400, StatusText(400), repeated + " is given more than once");
        return false;
    }
    if (ReadViewParameters(request.params, parameters, problem) == 0) {
        SendError(response, 400, StatusText(400), problem);
        return false;
    }
    const ChartEntry* chart = catalogue_.Find(parameters.chart);
    if (chart == nullptr) {
        SendError(response, 404, StatusText(404), "there is no chart named '" + parameters.chart + "'");
        return false;
    }
    view.chart = chart;
    // Any form of a longitude is the chart's own: a pan across 180 degrees
    // answers one beyond it, which comes back.
    parameters.longitude = LongitudeOnChart(parameters.longitude, chart->description.centreLongitude);

    // Every picture stays fetchable for its keeping time: when the folder
    // holds no room for one more, the view waits rather than be answered
    // without a picture, or take another client's.
    // Nor may one client's views fill the folder for the others.
    view.client = ClientOf(request);
    const PictureRoom room = pictures_.RoomFor(view.client);
    if (room != PictureRoom::Free) {
        response.SetHeader("Retry-After", std::to_string(RetryAfterSeconds));
        SendError(response, 503, StatusText(503),
                  room == PictureRoom::ShareTaken
                      ? "your views hold their share of the picture folder; try again in a moment"
                      : "the picture folder is full of pictures still kept; try again in a moment");
        return false;
    }
    return true;
}

void CServeService::View(const PreparedView& view, HttpResponse& response) {
    const ViewParameters& parameters = view.parameters;
    const ChartEntry* chart = view.chart;
    const std::string& client = view.client;
    std::string problem;
    const std::string id = CPictureStore::NewId();
    const std::string jpgPath = pictures_.PathOf(id);
    // This runs in a view slot already: the tag is called here.
    TagOutcome outcome = RunView(entry_, *chart, parameters, jpgPath);
    // A save that found the disk full gets room from the oldest pictures
    // past their keeping time, and one more try. The tag writes a picture
    // whole or not at all, so nothing of the failed one is left. Past the
    // bytes of the picture's raw pixels a JPEG never grows.
    const std::uintmax_t pictureRoom =
        static_cast<std::uintmax_t>(parameters.width) * parameters.height * 3 + 65536;
    // What the run left at the path: read once a run.
    WrittenPicture written;
    const auto wrote = [&] {
        written = ReadWritten(jpgPath);
        return written.exists;
    };
    bool diskFull = false;
    if (!outcome.raised && !wrote() && pictures_.FreeBytes() < pictureRoom) {
        diskFull = true;
        if (pictures_.MakeRoomOnDisk(pictureRoom)) {
            outcome = RunView(entry_, *chart, parameters, jpgPath);
            diskFull = !outcome.raised && !wrote() && pictures_.FreeBytes() < pictureRoom;
        }
    }

    if (outcome.raised) {
        const bool refused = !outcome.broke && RefusedForTheRequest(*chart, parameters);
        SendError(response, refused ? 422 : 500, outcome.error, outcome.diagnostics);
        return;
    }
    // A view is better refused for a moment than answered without its
    // picture; the disk may have room again by then.
    if (diskFull) {
        response.SetHeader("Retry-After", std::to_string(RetryAfterSeconds));
        SendError(response, 503, StatusText(503),
                  "the picture folder's disk is full; try again in a moment");
        return;
    }
    ViewVariables variables;
    if (ReadViewVariables(outcome.variables, variables, problem) == 0) {
        SendError(response, 500, StatusText(500), problem);
        return;
    }

    ViewAnswer answer;
    if (written.jpeg) {
        pictures_.Add(id, written.bytes, client);
        // Relative to the answer's own URL, so that it holds behind a reverse
        // proxy at a sub-path too.
        answer.pictureUrl = "../views/" + id + ".jpg";
        answer.pictureWidth = written.width;
        answer.pictureHeight = written.height;
    }
    // Else the tag wrote no picture (it logged why): the page still has the
    // centre and the coefficients, as a page of the server's would.

    answer.chart = chart->name;
    answer.direction = parameters.direction;
    answer.zoom = parameters.zoom;
    answer.width = parameters.width;
    answer.height = parameters.height;
    answer.centre = {variables.latitude, variables.longitude};
    answer.coefficients = variables.coefficients;
    // The coefficients' worst error in output pixels, when the tag said they
    // stray from the chart; null when they follow it.
    answer.fitError = ReportedFitError(outcome.debugLines);
    // The picture's four corners, where a web map's image overlay pins it:
    // the outer edges of its corner pixels, through LAT and LON, which give
    // latitude and longitude from offsets to the picture's middle pixel.
    const int cornerWidth = written.jpeg && written.width > 0 ? written.width : parameters.width;
    const int cornerHeight = written.jpeg && written.height > 0 ? written.height : parameters.height;
    const double left = -(parameters.width / 2), top = -(parameters.height / 2);
    const double right = left + cornerWidth, bottom = top + cornerHeight;
    const auto corner = [&variables](double x, double y) {
        const auto quadratic = [x, y](const std::array<double, 12>& c) {
            return c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y;
        };
        return LatLon{quadratic(variables.coefficients[2]), quadratic(variables.coefficients[3])};
    };
    answer.topLeft = corner(left, top);
    answer.topRight = corner(right, top);
    answer.bottomRight = corner(right, bottom);
    answer.bottomLeft = corner(left, bottom);
    response.status = 200;
    response.SetHeader("Cache-Control", "no-store");
    response.SetContent(ViewAnswerJson(answer), "application/json");
}

std::string CServeService::ClientOf(const HttpRequest& request) const {
    const std::string& peer = request.remoteAddress;
    if (std::find(trustedProxies_.begin(), trustedProxies_.end(), peer) == trustedProxies_.end()) {
        return peer;
    }
    // Each proxy appends the address it saw; only the last entry is the
    // trusted proxy's own word, whatever the client put before it. Several
    // X-Forwarded-For headers read as one list.
    const std::vector<std::string> headers = request.HeaderValues("X-Forwarded-For");
    if (headers.empty()) return peer;
    const std::string& last = headers.back();
    const std::size_t comma = last.rfind(',');
    std::string client = comma == std::string::npos ? last : last.substr(comma + 1);
    const std::size_t begin = client.find_first_not_of(" \t");
    const std::size_t end = client.find_last_not_of(" \t");
    if (begin == std::string::npos) return peer;
    client = client.substr(begin, end - begin + 1);
    return client;
}

void CServeService::Picture(const HttpRequest& request, const std::string& id,
                            HttpResponse& response) const {
    // A picture of this server's, or of another node's that shares its
    // picture folder (behind a load balancer any node may be asked for any
    // picture): a regular file of the folder under the picture's name, which
    // only the tag writes there.
    std::string path = pictures_.Find(id);
    if (path.empty()) path = pictures_.PathOf(id);
    std::string bytes;
    if (!ReadWhole(path, bytes)) {
        SendError(response, 404, StatusText(404), "there is no picture " + id);
        return;
    }
    // A picture never changes once written: every view has its own name.
    response.SetHeader("Cache-Control", "public, max-age=31536000, immutable");
    response.SetHeader("X-Content-Type-Options", "nosniff");
    response.SetHeader("Accept-Ranges", "bytes");
    std::size_t first = 0, last = 0;
    const int range = request.HasHeader("Range") ? ReadRange(request.Header("Range"), bytes.size(), first, last) : 0;
    if (range < 0) {
        response.SetHeader("Content-Range", "bytes */" + std::to_string(bytes.size()));
        SendError(response, 416, StatusText(416), "the picture has " + std::to_string(bytes.size()) + " bytes");
        return;
    }
    if (range > 0) {
        response.status = 206;
        response.SetHeader("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                std::to_string(bytes.size()));
        bytes = bytes.substr(first, last - first + 1);
    }
    response.SetContent(std::move(bytes), "image/jpeg");
}
