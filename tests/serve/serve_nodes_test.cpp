// Several tesserin-serve nodes behind nginx at a sub-path, all on loopback:
// the nodes share one picture folder, so that any of them serves any view's
// picture, and nginx sends a view that a node cannot answer to the next. The
// answers' relative URLs hold at the sub-path. One node is
// killed while views go through; no view fails, and every picture answered
// through nginx is served through it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serve_process.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const std::string SampleCharts = TESSERIN_SOURCE_DIR "/samples/charts";
// The nodes' API, as nginx offers it under /tesserin/.
const std::string Seattle = "/tesserin/api/view?chart=puget-sound&lat=47.6062&lon=-122.3321&width=100&height=100";

std::string FindNginx() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (access(path, X_OK) == 0) return path;
    }
    return std::string();
}

// A loopback port that was free a moment ago.
int FreePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (probe < 0 || bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// nginx in the foreground with a configuration of the test's, its files in
// folder; stopped with the object.
class CNginx {
public:
    CNginx(const std::string& program, const std::string& folder, const std::vector<int>& nodes, int port)
        : folder_(folder) {
        std::string upstream;
        for (const int node : nodes) upstream += "    server 127.0.0.1:" + std::to_string(node) + " max_fails=1 fail_timeout=30s;\n";
        std::ofstream(folder + "/nginx.conf")
            << (geteuid() == 0 ? "user root;\n" : "") << "daemon off;\nworker_processes 1;\n"
            << "pid " << folder << "/nginx.pid;\nerror_log " << folder << "/error.log;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n  access_log off;\n"
            << "  client_body_temp_path " << folder << "/body;\n  proxy_temp_path " << folder << "/proxy;\n"
            << "  fastcgi_temp_path " << folder << "/fastcgi;\n  uwsgi_temp_path " << folder << "/uwsgi;\n"
            << "  scgi_temp_path " << folder << "/scgi;\n"
            << "  upstream nodes {\n" << upstream << "  }\n"
            << "  server {\n    listen 127.0.0.1:" << port << ";\n"
            // The test's clients all connect from 127.0.0.1; each names
            // itself in X-Real-IP, as an edge proxy in front would.
            << "    set_real_ip_from 127.0.0.1;\n    real_ip_header X-Real-IP;\n"
            << "    location /tesserin/ {\n      proxy_pass http://nodes/;\n"
            << "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
            << "      proxy_next_upstream error timeout http_502 http_503;\n"
            << "      proxy_next_upstream_tries 3;\n      proxy_connect_timeout 2s;\n    }\n  }\n}\n";
        child_ = fork();
        if (child_ == 0) {
            execl(program.c_str(), program.c_str(), "-p", folder.c_str(), "-c", (folder + "/nginx.conf").c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~CNginx() {
        if (child_ > 0) {
            kill(child_, SIGTERM);
            int status = 0;
            waitpid(child_, &status, 0);
        }
    }
    CNginx(const CNginx&) = delete;
    CNginx& operator=(const CNginx&) = delete;

    std::string Errors() const {
        std::ifstream file(folder_ + "/error.log");
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

private:
    std::string folder_;
    pid_t child_ = -1;
};

TEST(ServeNodes, NginxSendsEveryViewToANodeThatAnswersAndEveryPictureIsServed) {
    const std::string nginx = FindNginx();
    if (nginx.empty()) GTEST_SKIP() << "nginx is not installed";
    CTempDir pictures;
    CTempDir work;
    std::vector<std::unique_ptr<CServeProcess>> nodes;
    std::vector<int> ports;
    for (int k = 0; k < 3; ++k) {
        nodes.emplace_back(new CServeProcess);
        ASSERT_EQ(1, nodes.back()->Start({"--charts", SampleCharts, "--threads", "2", "--out", pictures.Path(),
                                          "--trusted-proxy", "127.0.0.1"}))
            << nodes.back()->Errors();
        ports.push_back(nodes.back()->Port());
    }
    const int port = FreePort();
    ASSERT_GT(port, 0);
    CNginx balancer(nginx, work.Path(), ports, port);
    // Ready once it answers the listing through a node.
    bool ready = false;
    for (int k = 0; k < 100 && !ready; ++k) {
        httplib::Client client("127.0.0.1", port);
        const httplib::Result result = client.Get("/tesserin/api/charts");
        ready = result && result->status == 200;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready) << balancer.Errors();

    // Four clients, 60 views each at most and 30 seconds in all; the second
    // node is killed a third of the way through.
    std::mutex mutex;
    std::vector<std::string> urls;
    std::vector<std::string> failures;
    std::atomic<int> answered{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            const httplib::Headers self = {{"X-Real-IP", "192.0.2." + std::to_string(t + 1)}};
            for (int k = 0; k < 60 && std::chrono::steady_clock::now() < deadline; ++k) {
                const httplib::Result view = client.Get(Seattle.c_str(), self);
                std::lock_guard<std::mutex> lock(mutex);
                if (!view || view->status != 200) {
                    failures.push_back(view ? std::to_string(view->status) + " " + view->body : "no answer");
                    continue;
                }
                // Relative to the answer's own URL, /tesserin/api/view.
                const std::string url = Json::parse(view->body)["picture"]["url"];
                EXPECT_EQ(0u, url.rfind("../views/", 0)) << url;
                urls.push_back("/tesserin" + url.substr(2));
                ++answered;
            }
        });
    }
    while (answered < 80 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    nodes[1]->Stop(SIGKILL);
    for (std::thread& client : clients) client.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " views failed, the first: " << failures.front();
    EXPECT_EQ(240u, urls.size());

    httplib::Client client("127.0.0.1", port);
    int served = 0;
    for (const std::string& url : urls) {
        const httplib::Result picture = client.Get(url.c_str());
        served += picture && picture->status == 200 && picture->body.size() > 2 &&
                          picture->body.compare(0, 2, "\xFF\xD8") == 0
                      ? 1
                      : 0;
    }
    EXPECT_EQ(static_cast<int>(urls.size()), served);
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (k != 1) {
            EXPECT_EQ(0, nodes[k]->Stop(SIGTERM));
        }
    }
}

}  // namespace
