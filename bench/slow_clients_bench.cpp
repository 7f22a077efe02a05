// slow_clients_bench PORT: how fast a running tesserin-serve on loopback
// answers one client while another address holds 300 sockets open, half of
// them silent and half trickling a header a byte at a time. Opens the
// sockets from 127.0.0.1, then from 127.0.0.2 asks, one at a time, 20 views
// of the sample chart's centre, each followed by its picture, on fresh
// connections, and prints the median and the worst time of each and the
// verdict against the goal of 100 ms. Bounded: 300 sockets, 40 requests,
// about 3 seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "loopback_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SlowSockets = 300;
constexpr int Rounds = 20;
constexpr double GoalMilliseconds = 100;

// One GET with Connection: close, read to the server's close; the answer,
// empty when none came within 5 seconds.
std::string Get(int port, const std::string& target) {
    const int connection = ConnectFrom("127.0.0.2", port);
    if (connection < 0) return std::string();
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n";
    std::string answer;
    if (send(connection, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
            pollfd watched{connection, POLLIN, 0};
            if (left <= 0 || poll(&watched, 1, static_cast<int>(left)) <= 0) {
                answer.clear();
                break;
            }
            char buffer[16384];
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(connection);
    return answer;
}

double Milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void Report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    const double worst = times.empty() ? 0 : times.back();
    std::printf("| %s | %zu | %.2f | %.2f | %s |\n", what, times.size(), times.empty() ? 0 : times[times.size() / 2],
                worst, !times.empty() && worst < GoalMilliseconds ? "met (< 100 ms)" : "missed (< 100 ms)");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: slow_clients_bench PORT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    std::vector<int> slow;
    for (int k = 0; k < SlowSockets; ++k) {
        const int connection = ConnectFrom("127.0.0.1", port);
        if (connection >= 0) slow.push_back(connection);
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string header = "GET /api/charts HTTP/1.1\r\nX-Slow: " + std::string(400, 'x');
        for (std::size_t k = 0; k < header.size() && !done; ++k) {
            for (std::size_t s = 1; s < slow.size(); s += 2) send(slow[s], &header[k], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<double> views, pictures;
    int failed = 0;
    for (int round = 0; round < Rounds; ++round) {
        Clock::time_point began = Clock::now();
        const std::string view = Get(port, "/api/view?chart=puget-sound&lat=47.6062&lon=-122.3321");
        views.push_back(Milliseconds(began));
        const std::string::size_type url = view.find("\"url\":\"../views/");
        if (view.compare(0, 12, "HTTP/1.1 200") != 0 || url == std::string::npos) {
            ++failed;
            continue;
        }
        const std::string picture = view.substr(url + 9, view.find('"', url + 9) - url - 9);
        began = Clock::now();
        if (Get(port, picture).compare(0, 12, "HTTP/1.1 200") != 0) ++failed;
        pictures.push_back(Milliseconds(began));
    }
    done = true;
    trickle.join();
    for (const int connection : slow) close(connection);

    std::printf("Another client's answers while 127.0.0.1 holds %zu sockets (half silent, half trickling)\n\n",
                slow.size());
    std::printf("| request | count | median ms | worst ms | goal |\n|---|---:|---:|---:|---|\n");
    Report("view, 250 x 250", views);
    Report("its picture", pictures);
    if (failed > 0) std::printf("  (failed answers: %d)\n", failed);
    return failed > 0 ? 1 : 0;
}
