// The HTTP front end of tesserin-serve: one thread that owns every
// connection through epoll. It accepts, reads each request whole under a
// deadline for the whole request (not for each read, so a client that
// trickles its bytes is cut off all the same), bounds the connections of
// each client address and of the server, closes idle keep-alive
// connections first when a new one needs room, and hands each complete
// request to the handler. The handler answers through a responder, at once
// on this thread or later from any thread (a view worker): the answer is
// written from the thread that gives it, and only what the socket did not
// take at once comes back to this thread to be written as the client reads.
#ifndef TESSERIN_HOSTS_SERVE_HTTP_SERVER_H
#define TESSERIN_HOSTS_SERVE_HTTP_SERVER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_message.h"

struct HttpServerLimits {
    // A request's head and body must have come whole within this time of
    // the connection's start or of the answer before it; then the client is
    // answered 400 and let go.
    std::chrono::milliseconds requestTime{10000};
    // A keep-alive connection that sends no byte for this long is closed.
    std::chrono::milliseconds idleTime{5000};
    // An answer the client does not read within this time is dropped.
    std::chrono::milliseconds writeTime{10000};
    // Connections open at once, in all and from one client address.
    std::size_t connectionLimit = 1024;
    std::size_t clientConnectionLimit = 128;
    // Requests served on one connection before it is closed.
    std::size_t requestsPerConnection = 100;
    // Peers that the per-client bound does not apply to: reverse proxies,
    // each of which is the one peer of many clients.
    std::vector<std::string> unboundedPeers;
};

class CHttpServer;

// Answers one request, exactly once, from any thread. Copyable, so that a
// job may carry it to a worker; only the first Send counts.
class CHttpResponder {
public:
    CHttpResponder() = default;
    void Send(const HttpResponse& response) const;

private:
    friend class CHttpServer;
    CHttpServer* server_ = nullptr;
    std::size_t slot_ = 0;
    std::uint64_t generation_ = 0;
    int socket_ = -1;
    bool keepAlive_ = false;
    bool headOnly_ = false;
};

class CHttpServer {
public:
    // Called on the server's thread with each complete request, and with
    // each request the server refuses itself (refusedStatus 400, 411, 413,
    // 414, 431; the request is then as far as it was read, and the
    // connection closes after the answer), with why in reason.
    typedef std::function<void(HttpRequest& request, int refusedStatus, const std::string& reason,
                               const CHttpResponder& responder)>
        Handler;

    CHttpServer(HttpServerLimits limits, Handler handler);
    ~CHttpServer();
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    // Listens on host:port (port 0: any free port). Returns the port, or 0
    // with the reason in problem.
    int Bind(const std::string& host, int port, std::string& problem);

    // Serves until Stop: then stops listening, closes every connection that
    // waits for or is sending a request, lets every request already handed
    // to the handler be answered and written, and returns. Returns 0 when
    // the event loop failed, else 1.
    int Run();

    // From any thread; returns at once.
    void Stop();

    // How many connections the stop closed with a request half read.
    std::size_t DroppedAtStop() const { return droppedAtStop_; }

private:
    friend class CHttpResponder;
    enum class Phase { Free, Reading, Busy, Writing, Draining };
    struct Connection {
        Phase phase = Phase::Free;
        int socket = -1;
        std::uint64_t generation = 0;
        std::string peer;
        std::string input;
        std::string output;
        std::size_t outputSent = 0;
        // When the phase began: the connection's start or the last answer
        // for Reading, the first unsent byte's turn for Writing.
        std::chrono::steady_clock::time_point since;
        std::size_t requests = 0;
        bool closeAfterAnswer = false;
        // Bytes may wait in the socket that were not read while busy.
        bool mayRead = false;
        // The client closed its side after a request that is still answered.
        bool peerClosed = false;
        // Its requests are being taken in turn (ServeInput is on the stack).
        bool serving = false;
        bool countedForPeer = false;
    };
    // An answer given on another thread, with the bytes the socket did not
    // take there.
    struct Finished {
        std::size_t slot;
        std::uint64_t generation;
        std::string unsent;
        bool keepAlive;
    };

    void Answer(const CHttpResponder& responder, const HttpResponse& response);
    void OnFinished(Finished finished);
    void TakeFinished();
    void AcceptAll();
    bool MakeRoom();
    void OnEvent(std::size_t slot, std::uint32_t events);
    // Reads what the socket holds; false when that closed the connection.
    bool ReadSome(std::size_t slot);
    void ServeInput(std::size_t slot);
    void Refuse(std::size_t slot, HttpRequest& request, int status, const std::string& reason);
    std::string RefusalReason(int status) const;
    void WriteSome(std::size_t slot);
    void AfterAnswer(std::size_t slot, bool keepAlive);
    void Close(std::size_t slot);
    void Sweep();
    void BeginStop();
    bool Idle(const Connection& connection) const;
    std::size_t OpenCount() const { return connections_.size() - freeSlots_.size(); }

    const HttpServerLimits limits_;
    const Handler handler_;
    int listener_ = -1;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread::id loopThread_;
    std::vector<Connection> connections_;
    std::vector<std::size_t> freeSlots_;
    std::map<std::string, std::size_t> peerCounts_;
    std::size_t busyCount_ = 0;
    bool stopping_ = false;
    std::atomic<bool> stopAsked_{false};
    std::size_t droppedAtStop_ = 0;
    std::chrono::steady_clock::time_point nextSweep_;

    std::mutex finishedMutex_;
    std::vector<Finished> finished_;
};

#endif  // TESSERIN_HOSTS_SERVE_HTTP_SERVER_H
