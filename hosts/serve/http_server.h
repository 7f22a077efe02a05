// The HTTP front end of tesserin-serve: a few threads that each run the
// same event loop on one shared epoll set, which holds every connection.
// Each connection is armed for one event at a time, so that one thread at a
// time works on it: the thread that finds a request whole hands it to the
// handler on its own stack, and a view then runs right there, with no
// handoff to another thread and no wake-up. Between them the loops accept,
// read each request whole under a deadline for the whole request (not for
// each read, so a client that trickles its bytes is cut off all the same),
// bound the connections of each client address and of the server, and close
// idle keep-alive connections first when a new one needs room; that
// bookkeeping is shared, under one lock. One more thread, the backstop,
// takes the events that wait every few milliseconds, for the times when
// every loop is held by a handler. The handler answers through a
// responder, at once or later from any thread: the answer is written from
// the thread that gives it, and what the socket did not take at once is
// written by the loops as the client reads.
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
    // Threads running the event loop. A handler that keeps its thread (a
    // view) keeps that loop from reading; the others go on, and while every
    // loop is held a backstop thread takes what waits every few
    // milliseconds: new connections, requests (a view among them then
    // waits for a free slot or is refused), deadlines and the stop.
    int loopThreads = 1;
};

class CHttpServer;

// Answers one request, exactly once, from any thread. Copyable, so that a
// queued view may carry it to the thread that runs it; only the first Send
// counts.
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
    // Called on a loop thread with each complete request, and with each
    // request the server refuses itself (refusedStatus 400, 411, 413, 414,
    // 431; the request is then as far as it was read, and the connection
    // closes after the answer), with why in reason. The connection is the
    // handler's until the responder sends: no other request of it is read
    // meanwhile.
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

    // Runs the loops, on threads of their own, until Stop: then stops
    // listening, closes every connection that waits for or is sending a
    // request, lets every request already handed to the handler be answered
    // and written, and returns. Returns 0 when an event loop failed, else 1.
    int Run();

    // From any thread; returns at once.
    void Stop();

    // Work the loops do between events, on their own threads: the views
    // that waited for a free slot. Before Run.
    void BetweenEvents(std::function<void()> work) { betweenEvents_ = std::move(work); }

    // How many connections the stop closed with a request half read.
    std::size_t DroppedAtStop() const { return droppedAtStop_.load(); }

private:
    friend class CHttpResponder;
    enum class Phase { Free, Reading, Busy, Writing, Draining };
    // What the lock guards: phase, since, generation, owned, the answer's
    // handoff flags and closeAfterAnswer, and the server's counts. The rest
    // is touched only by the connection's owner: the thread that took its
    // event, or the one that answers it.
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
        // The client closed its side after a request that is still answered.
        bool peerClosed = false;
        // A thread works on it: its event was taken and it is not armed.
        bool owned = false;
        // The handler is on the stack of the thread that read the request;
        // answered: the answer was given (maybe on another thread).
        bool inHandler = false;
        bool answering = false;
        bool answered = false;
        // How the answer went, for whoever goes on with the connection.
        bool answerFailed = false;
        bool answerKeepAlive = false;
        bool countedForPeer = false;
    };
    typedef std::unique_lock<std::mutex> Lock;

    void Loop();
    // Wakes every BackstopInterval rather than at each event, so that it
    // costs the loops no core while they keep up.
    void Backstop();
    void Answer(const CHttpResponder& responder, const HttpResponse& response);
    void AcceptAll();
    bool MakeRoom();
    void OnEvent(std::uint64_t tag);
    // Reads what the socket holds; false when that closed the connection.
    bool ReadSome(std::size_t slot);
    // Serves the requests read so far; false when the connection went to
    // the handler's answer, which is then its owner.
    bool ServeInput(std::size_t slot);
    bool Handle(std::size_t slot, HttpRequest& request, int status, const std::string& reason,
                bool keepAlive);
    std::string RefusalReason(int status) const;
    // After the answer was given: its unsent bytes, the close, or the next
    // request. False when the connection is no longer this thread's.
    bool Continue(std::size_t slot);
    bool WriteSome(std::size_t slot);
    // After a whole answer: on to the next request, or to the close.
    bool AfterAnswer(std::size_t slot, bool keepAlive);
    // The owner lets the connection go: armed again for what its phase
    // waits for.
    void Release(std::size_t slot);
    void SetPhase(std::size_t slot, Phase phase);
    void SetPhaseLocked(std::size_t slot, Phase phase);
    void Close(std::size_t slot);
    void CloseLocked(std::size_t slot);
    void Sweep();
    void BeginStop();
    bool Finished();
    void Wake();
    bool Arm(std::size_t slot, std::uint32_t events, int operation);
    static bool Idle(const Connection& connection);

    const HttpServerLimits limits_;
    const Handler handler_;
    std::function<void()> betweenEvents_;
    int listener_ = -1;
    int epoll_ = -1;
    int wake_ = -1;
    std::vector<Connection> connections_;

    std::mutex mutex_;
    std::vector<std::size_t> freeSlots_;
    std::map<std::string, std::size_t> peerCounts_;
    std::atomic<std::size_t> openCount_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stopAsked_{false};
    std::atomic<bool> failed_{false};
    std::atomic<std::size_t> droppedAtStop_{0};
    // The next sweep of the deadlines, in steady-clock ticks; the loop that
    // moves it on does the sweep.
    std::atomic<std::int64_t> nextSweep_{0};
};

#endif  // TESSERIN_HOSTS_SERVE_HTTP_SERVER_H
