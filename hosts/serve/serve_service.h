// What tesserin-serve answers, as routes of the HTTP layer:
//   GET /                  the viewer page, and its files beside it
//   GET /api/charts        the charts of the catalogue, as JSON
//   GET /api/view?...      one view through the tag, as JSON
//   GET /views/<id>.jpg    a picture a view wrote
// Every error is JSON, {"error": ..., "diagnostics": ...}: the tag's own two
// texts when the tag raised it. Also here: the limits on what a request may
// carry, and the access log, one line a request on stderr.
#ifndef TESSERIN_HOSTS_SERVE_SERVE_SERVICE_H
#define TESSERIN_HOSTS_SERVE_SERVE_SERVICE_H

#include <httplib.h>

#include <cstddef>
#include <string>
#include <vector>

#include "chart_catalogue.h"
#include "picture_store.h"
#include "tag_library_loader.h"
#include "worker_pool.h"

// A request target (path and query) may be this long, its headers this many
// and this long together.
constexpr std::size_t TargetLimit = 2048;
constexpr std::size_t HeaderCountLimit = 64;
constexpr std::size_t HeaderBytesLimit = 8192;
// What a 503 asks a client to wait, in seconds.
constexpr int RetryAfterSeconds = 1;

class CServeService {
public:
    // Uses, never owns, the four: they outlive the server the routes are
    // installed on.
    CServeService(TagEntry entry, const CChartCatalogue& catalogue, CPictureStore& pictures,
                  CWorkerPool& views);
    CServeService(const CServeService&) = delete;
    CServeService& operator=(const CServeService&) = delete;

    // Answers pages of origin (a scheme, host and port, such as
    // https://maps.example.org, or "*" for any) as well as the server's own:
    // every answer then allows that origin. Before Install.
    void AllowOrigin(std::string origin) { allowedOrigin_ = std::move(origin); }
    // Takes a request from one of these addresses (a reverse proxy's, as the
    // server sees it) as coming from the last address its X-Forwarded-For
    // names: the client the proxy itself saw. From any other address the
    // header is a client's own text and is ignored. Before Install.
    void TrustProxies(std::vector<std::string> addresses) { trustedProxies_ = std::move(addresses); }

    // Installs the routes, the request limits, the JSON error bodies and the
    // access log on server.
    void Install(httplib::Server& server);

private:
    // The API's three routes and the page's files.
    void InstallRoutes(httplib::Server& server);
    void ListCharts(httplib::Response& response) const;
    void View(const httplib::Request& request, httplib::Response& response);
    void Picture(const std::string& id, httplib::Response& response) const;
    // Who asks, for the picture folder's shares.
    std::string ClientOf(const httplib::Request& request) const;

    TagEntry entry_;
    const CChartCatalogue& catalogue_;
    CPictureStore& pictures_;
    CWorkerPool& views_;
    std::string chartsJson_;
    std::string allowedOrigin_;
    std::vector<std::string> trustedProxies_;
};

#endif  // TESSERIN_HOSTS_SERVE_SERVE_SERVICE_H
