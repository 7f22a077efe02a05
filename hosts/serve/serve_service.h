// What tesserin-serve answers, as routes of the HTTP layer:
//   GET /                  the viewer page, and its files beside it
//   GET /api/charts        the charts of the catalogue, as JSON
//   GET /api/view?...      one view through the tag, as JSON
//   GET /views/<id>.jpg    a picture a view wrote (one byte range of it at
//                          most)
// Every error is JSON, {"error": ..., "diagnostics": ...}: the tag's own two
// texts when the tag raised it. Also here: the limits on what a request may
// carry, and the access log, one line a request on stderr. Everything is
// answered on the HTTP front end's loop thread that read the request; a
// view that finds no free view slot waits for one in the slots' queue.
#ifndef TESSERIN_HOSTS_SERVE_SERVE_SERVICE_H
#define TESSERIN_HOSTS_SERVE_SERVE_SERVICE_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "access_log.h"
#include "chart_catalogue.h"
#include "http_message.h"
#include "http_server.h"
#include "picture_store.h"
#include "tag_library_loader.h"
#include "view_slots.h"

// A request target (path and query) may be this long.
constexpr std::size_t TargetLimit = 2048;
// What a 503 asks a client to wait, in seconds.
constexpr int RetryAfterSeconds = 1;

class CServeService {
public:
    // Uses, never owns, the four: they outlive the server the routes are
    // installed on.
    CServeService(TagEntry entry, const CChartCatalogue& catalogue, CPictureStore& pictures,
                  CViewSlots& views);
    CServeService(const CServeService&) = delete;
    CServeService& operator=(const CServeService&) = delete;

    // Answers pages of origin (a scheme, host and port, such as
    // https://maps.example.org, or "*" for any) as well as the server's own:
    // every answer then allows that origin. Before the first request.
    void AllowOrigin(std::string origin) { allowedOrigin_ = std::move(origin); }
    // Takes a request from one of these addresses (a reverse proxy's, as the
    // server sees it) as coming from the last address its X-Forwarded-For
    // names: the client the proxy itself saw. From any other address the
    // header is a client's own text and is ignored. Before the first request.
    void TrustProxies(std::vector<std::string> addresses) { trustedProxies_ = std::move(addresses); }

    // The HTTP front end's handler: answers request through responder, or
    // the refusal the front end made (a request it could not read), with
    // the request limits, JSON error bodies and the access log line. Called
    // on a loop thread of the front end; a view that waits for a slot is
    // answered later, by the loop that runs it.
    void Handle(HttpRequest& request, int refusedStatus, const std::string& reason,
                const CHttpResponder& responder);

    // The access log's lines are written in batches on stderr: at least
    // every tenth of a second while FlushLogIfDue is called that often, and
    // all of them by FlushLog.
    void FlushLogIfDue() { log_.FlushIfDue(); }
    void FlushLog() { log_.Flush(); }

private:
    // A view asked for, checked and ready to run.
    struct PreparedView {
        ViewParameters parameters;
        const ChartEntry* chart = nullptr;
        // Who asks, for the picture folder's shares.
        std::string client;
    };

    // The API's routes but the view, and the page's files.
    void Route(const HttpRequest& request, HttpResponse& response) const;
    void ListCharts(HttpResponse& response) const;
    // Reads and checks a view's query and its room in the picture folder.
    // False when that answered it (400, 404, 503).
    bool PrepareView(const HttpRequest& request, HttpResponse& response, PreparedView& view) const;
    // Runs the tag for the view and answers it: in a view slot.
    void View(const PreparedView& view, HttpResponse& response);
    void Picture(const HttpRequest& request, const std::string& id, HttpResponse& response) const;
    // Adds the CORS headers, sends the answer and logs the request.
    void Finish(const HttpRequest& request, HttpResponse& response, const CHttpResponder& responder,
                std::chrono::steady_clock::time_point start) const;
    // Who asks, for the picture folder's shares.
    std::string ClientOf(const HttpRequest& request) const;

    TagEntry entry_;
    const CChartCatalogue& catalogue_;
    CPictureStore& pictures_;
    CViewSlots& views_;
    std::string chartsJson_;
    std::string allowedOrigin_;
    std::vector<std::string> trustedProxies_;
    mutable CAccessLog log_{2};
};

#endif  // TESSERIN_HOSTS_SERVE_SERVE_SERVICE_H
