// The epoll front end; see http_server.h.
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Tags of the two event sources that are no connection.
constexpr std::uint64_t ListenerTag = ~std::uint64_t(0);
constexpr std::uint64_t WakeTag = ~std::uint64_t(0) - 1;
// The listener's backlog: clients past the bounds wait there, in the kernel.
constexpr int ListenBacklog = 1024;
// Bytes read ahead of the request being served; more wait in the socket.
constexpr std::size_t InputLimit = RequestLineLimit + HeaderBytesLimit + BodyLimit + 1024;
// How often deadlines are looked at.
constexpr std::chrono::milliseconds SweepInterval(100);
// How long a loop with nothing to do asks again before it sleeps.
constexpr std::chrono::microseconds SpinTime(50);
// How often the backstop takes what the loops have left waiting.
constexpr std::chrono::milliseconds BackstopInterval(10);
// After an answer that closes the connection, how long the client's last
// bytes are read and dropped: closing with unread bytes would reset the
// connection and could destroy the answer before the client reads it.
constexpr std::chrono::milliseconds DrainTime(1000);

// The answer to a connection past a bound, written before it is closed.
const std::string TooManyConnections = [] {
    HttpResponse response;
    response.status = 503;
    response.SetHeader("Retry-After", "1");
    response.SetContent(
        "{\"diagnostics\":\"too many connections are open; try again in a moment\",\"error\":\"Server busy\"}",
        "application/json");
    return FormatResponse(response, false, false);
}();

std::string PeerText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    }
    return text;
}

// Sends what the socket takes now; the count sent, or -1 when the
// connection failed.
long SendNow(int socket, const char* bytes, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t put = send(socket, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            sent += static_cast<std::size_t>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            return -1;
        }
    }
    return static_cast<long>(sent);
}

// A connection's tag in the epoll set: its slot and its generation, so
// that an event taken for a connection since closed, whose slot now holds
// another, is known for what it is.
constexpr std::uint64_t SlotMask = 0xffffffffu;
std::uint64_t TagOf(std::size_t slot, std::uint64_t generation) {
    return (generation << 32) | static_cast<std::uint64_t>(slot);
}

std::int64_t Ticks(Clock::time_point time) { return time.time_since_epoch().count(); }

}  // namespace

void CHttpResponder::Send(const HttpResponse& response) const {
    if (server_ != nullptr) server_->Answer(*this, response);
}

CHttpServer::CHttpServer(HttpServerLimits limits, Handler handler)
    : limits_(std::move(limits)), handler_(std::move(handler)), connections_(limits_.connectionLimit) {
    freeSlots_.reserve(connections_.size());
    for (std::size_t slot = connections_.size(); slot > 0; --slot) freeSlots_.push_back(slot - 1);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ >= 0 && wake_ >= 0) {
        // Level-triggered and never disarmed: once the server has finished,
        // the counter is left set and wakes every loop to end.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = WakeTag;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    }
}

CHttpServer::~CHttpServer() {
    for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
        if (connections_[slot].phase != Phase::Free) close(connections_[slot].socket);
    }
    if (listener_ >= 0) close(listener_);
    if (wake_ >= 0) close(wake_);
    if (epoll_ >= 0) close(epoll_);
}

int CHttpServer::Bind(const std::string& host, int port, std::string& problem) {
    if (epoll_ < 0 || wake_ < 0) {
        problem = "no event loop can be made";
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        problem = "cannot find the address " + host;
        return 0;
    }
    for (addrinfo* address = found; address != nullptr && listener_ < 0; address = address->ai_next) {
        const int socket = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                    address->ai_protocol);
        if (socket < 0) continue;
        const int on = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(socket, address->ai_addr, address->ai_addrlen) == 0 && listen(socket, ListenBacklog) == 0) {
            listener_ = socket;
        } else {
            close(socket);
        }
    }
    freeaddrinfo(found);
    if (listener_ < 0) {
        problem = "cannot listen on " + host + ":" + service;
        return 0;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    // One loop at a time accepts; it arms the listener again when done.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.u64 = ListenerTag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
    const in_port_t boundPort = bound.ss_family == AF_INET6
                                    ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                    : reinterpret_cast<sockaddr_in&>(bound).sin_port;
    return ntohs(boundPort);
}

int CHttpServer::Run() {
    nextSweep_ = Ticks(Clock::now() + SweepInterval);
    // None on the calling thread: views allocate as they run, and on the
    // process's first thread they would take and give back the main heap's
    // memory with brk, which the other threads' heaps are spared.
    std::vector<std::thread> loops;
    for (int k = 0; k < std::max(1, limits_.loopThreads); ++k) loops.emplace_back([this] { Loop(); });
    loops.emplace_back([this] { Backstop(); });
    for (std::thread& loop : loops) loop.join();
    return failed_.load() ? 0 : 1;
}

void CHttpServer::Loop() {
    for (;;) {
        if (failed_.load()) return;
        if (stopAsked_.load() && !stopping_.load()) BeginStop();
        if (Finished()) return;
        if (betweenEvents_) betweenEvents_();
        // Every loop wakes at the sweep's time at the latest, so that each
        // sees a stop, and one of them sweeps.
        const std::int64_t due = nextSweep_.load();
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            Clock::duration(due - Ticks(Clock::now())));
        epoll_event event{};
        int ready = 0;
        // A client on a fast network sends its next request within tens of
        // microseconds of its answer: asked for again that long, it is taken
        // without the thread going to sleep and being woken, which costs a
        // virtual machine more than the asking.
        const Clock::time_point spinUntil = Clock::now() + SpinTime;
        do {
            ready = epoll_wait(epoll_, &event, 1, 0);
        } while (ready == 0 && Clock::now() < spinUntil);
        if (ready == 0) ready = epoll_wait(epoll_, &event, 1, std::max(0, static_cast<int>(wait.count())));
        if (ready < 0 && errno != EINTR) {
            failed_ = true;
            return;
        }
        if (ready == 1) OnEvent(event.data.u64);
        std::int64_t sweepAt = nextSweep_.load();
        const Clock::time_point now = Clock::now();
        if (Ticks(now) >= sweepAt && nextSweep_.compare_exchange_strong(sweepAt, Ticks(now + SweepInterval))) {
            Sweep();
        }
    }
}

void CHttpServer::Backstop() {
    for (;;) {
        if (failed_.load()) return;
        if (stopAsked_.load() && !stopping_.load()) BeginStop();
        if (Finished()) return;
        std::this_thread::sleep_for(BackstopInterval);
        // Every event that waits now, taken without waiting for more.
        for (std::size_t k = 0; k < connections_.size() + 2; ++k) {
            epoll_event event{};
            if (epoll_wait(epoll_, &event, 1, 0) != 1) break;
            OnEvent(event.data.u64);
        }
        std::int64_t sweepAt = nextSweep_.load();
        const Clock::time_point now = Clock::now();
        if (Ticks(now) >= sweepAt && nextSweep_.compare_exchange_strong(sweepAt, Ticks(now + SweepInterval))) {
            Sweep();
        }
    }
}

bool CHttpServer::Finished() { return stopping_.load() && openCount_.load() == 0; }

void CHttpServer::Wake() {
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // The counter is full, so the loops are woken already.
    }
}

void CHttpServer::Stop() {
    stopAsked_ = true;
    Wake();
}

void CHttpServer::BeginStop() {
    Lock lock(mutex_);
    if (stopping_.load()) return;
    stopping_ = true;
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
    // Connections a loop works on are seen to when it lets them go.
    for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
        Connection& connection = connections_[slot];
        if (connection.owned) continue;
        if (connection.phase == Phase::Reading || connection.phase == Phase::Draining) {
            if (connection.phase == Phase::Reading && !connection.input.empty()) ++droppedAtStop_;
            CloseLocked(slot);
        } else if (connection.phase == Phase::Writing) {
            connection.closeAfterAnswer = true;
        }
    }
    if (openCount_.load() == 0) Wake();
}

void CHttpServer::OnEvent(std::uint64_t tag) {
    if (tag == ListenerTag) {
        AcceptAll();
        return;
    }
    if (tag == WakeTag) {
        if (stopAsked_.load() && !stopping_.load()) BeginStop();
        // Left set once finished, for the other loops to see.
        std::uint64_t count = 0;
        if (!Finished() && read(wake_, &count, sizeof count) < 0) count = 0;
        return;
    }
    const std::size_t slot = static_cast<std::size_t>(tag & SlotMask);
    if (slot >= connections_.size()) return;
    Connection& connection = connections_[slot];
    {
        Lock lock(mutex_);
        if (connection.phase == Phase::Free || connection.owned ||
            (connection.generation & SlotMask) != (tag >> 32)) {
            return;
        }
        connection.owned = true;
    }
    bool mine = true;
    switch (connection.phase) {
        case Phase::Reading: mine = ReadSome(slot) && ServeInput(slot); break;
        case Phase::Writing:
            mine = WriteSome(slot) && (connection.phase != Phase::Reading || ServeInput(slot));
            break;
        case Phase::Draining: mine = ReadSome(slot); break;
        default: break;
    }
    if (mine) Release(slot);
}

void CHttpServer::Answer(const CHttpResponder& responder, const HttpResponse& response) {
    Connection& connection = connections_[responder.slot_];
    {
        Lock lock(mutex_);
        if (connection.phase != Phase::Busy || connection.generation != responder.generation_ ||
            connection.answering) {
            return;
        }
        connection.answering = true;
    }
    // The connection is this answer's until the lock below hands it on: no
    // other thread reads or writes it meanwhile.
    const std::string bytes = FormatResponse(response, responder.keepAlive_, responder.headOnly_);
    const long sent = SendNow(responder.socket_, bytes.data(), bytes.size());
    connection.answerFailed = sent < 0;
    connection.answerKeepAlive = responder.keepAlive_;
    connection.outputSent = 0;
    if (sent >= 0 && static_cast<std::size_t>(sent) < bytes.size()) {
        connection.output = bytes.substr(static_cast<std::size_t>(sent));
    }
    bool later = false;
    {
        Lock lock(mutex_);
        connection.answered = true;
        later = !connection.inHandler;
    }
    // Given on the thread that read the request, within the handler: that
    // thread goes on with the connection once the handler returns.
    if (!later) return;
    if (Continue(responder.slot_) &&
        (connection.phase != Phase::Reading || ServeInput(responder.slot_))) {
        Release(responder.slot_);
    }
}

bool CHttpServer::Continue(std::size_t slot) {
    Connection& connection = connections_[slot];
    if (connection.answerFailed) {
        Close(slot);
        return false;
    }
    if (!connection.output.empty()) {
        {
            Lock lock(mutex_);
            SetPhaseLocked(slot, Phase::Writing);
            connection.closeAfterAnswer = !connection.answerKeepAlive || stopping_.load();
        }
        return WriteSome(slot);
    }
    return AfterAnswer(slot, connection.answerKeepAlive);
}

bool CHttpServer::WriteSome(std::size_t slot) {
    Connection& connection = connections_[slot];
    const long sent = SendNow(connection.socket, connection.output.data() + connection.outputSent,
                              connection.output.size() - connection.outputSent);
    if (sent < 0) {
        Close(slot);
        return false;
    }
    connection.outputSent += static_cast<std::size_t>(sent);
    if (connection.outputSent < connection.output.size()) return true;
    std::string().swap(connection.output);
    connection.outputSent = 0;
    bool keepAlive = false;
    {
        Lock lock(mutex_);
        keepAlive = !connection.closeAfterAnswer;
    }
    return AfterAnswer(slot, keepAlive);
}

bool CHttpServer::AfterAnswer(std::size_t slot, bool keepAlive) {
    Connection& connection = connections_[slot];
    if (stopping_.load()) {
        Close(slot);
        return false;
    }
    if (!keepAlive) {
        shutdown(connection.socket, SHUT_WR);
        SetPhase(slot, Phase::Draining);
        connection.input.clear();
        return ReadSome(slot);
    }
    SetPhase(slot, Phase::Reading);
    return true;
}

void CHttpServer::SetPhase(std::size_t slot, Phase phase) {
    Lock lock(mutex_);
    SetPhaseLocked(slot, phase);
}

void CHttpServer::SetPhaseLocked(std::size_t slot, Phase phase) {
    connections_[slot].phase = phase;
    connections_[slot].since = Clock::now();
}

bool CHttpServer::ReadSome(std::size_t slot) {
    Connection& connection = connections_[slot];
    char buffer[16384];
    for (;;) {
        if (connection.phase != Phase::Draining && connection.input.size() >= InputLimit) return true;
        const ssize_t got = recv(connection.socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            if (connection.phase != Phase::Draining) connection.input.append(buffer, static_cast<std::size_t>(got));
            // A short read took all there was; what comes later raises the
            // connection's next event.
            if (static_cast<std::size_t>(got) < sizeof buffer) return true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        // The client closed its side, or the connection failed: a request
        // already whole is still answered.
        if (connection.phase == Phase::Reading && got == 0 && !connection.input.empty()) {
            connection.peerClosed = true;
            return true;
        }
        Close(slot);
        return false;
    }
}

bool CHttpServer::ServeInput(std::size_t slot) {
    Connection& connection = connections_[slot];
    while (connection.phase == Phase::Reading) {
        if (connection.input.empty()) {
            if (!connection.peerClosed) return true;
            Close(slot);
            return false;
        }
        HttpRequest request;
        const ParsedHead parsed = ParseRequestHead(connection.input, request);
        if (parsed.state == HeadParse::Incomplete) {
            if (!connection.peerClosed) return true;
            Close(slot);
            return false;
        }
        request.remoteAddress = connection.peer;
        if (parsed.state == HeadParse::Refused) {
            connection.input.clear();
            if (!Handle(slot, request, parsed.status, RefusalReason(parsed.status), false)) return false;
            continue;
        }
        connection.input.erase(0, parsed.headBytes + parsed.bodyBytes);
        ++connection.requests;
        const bool keepAlive = parsed.keepAlive && !connection.peerClosed && !stopping_.load() &&
                               connection.requests < limits_.requestsPerConnection;
        if (!Handle(slot, request, 0, std::string(), keepAlive)) return false;
    }
    return true;
}

bool CHttpServer::Handle(std::size_t slot, HttpRequest& request, int status, const std::string& reason,
                         bool keepAlive) {
    Connection& connection = connections_[slot];
    CHttpResponder responder;
    responder.server_ = this;
    responder.slot_ = slot;
    responder.generation_ = connection.generation;
    responder.socket_ = connection.socket;
    responder.keepAlive_ = keepAlive;
    responder.headOnly_ = request.method == "HEAD";
    {
        Lock lock(mutex_);
        SetPhaseLocked(slot, Phase::Busy);
        connection.inHandler = true;
        connection.answering = false;
        connection.answered = false;
    }
    handler_(request, status, reason, responder);
    bool answered = false;
    {
        Lock lock(mutex_);
        connection.inHandler = false;
        answered = connection.answered;
    }
    // Else the answer comes later, and the thread that gives it goes on
    // with the connection.
    if (!answered) return false;
    return Continue(slot);
}

std::string CHttpServer::RefusalReason(int status) const {
    switch (status) {
        case 411: return "a request body is read only with a Content-Length";
        case 413: return "a request body may be at most " + std::to_string(BodyLimit) + " bytes";
        case 414: return "the request line may be at most " + std::to_string(RequestLineLimit) + " bytes";
        case 431:
            return "at most " + std::to_string(HeaderCountLimit) + " headers of " +
                   std::to_string(HeaderBytesLimit) + " bytes in all are read";
        default: return "the request could not be read";
    }
}

bool CHttpServer::Arm(std::size_t slot, std::uint32_t events, int operation) {
    epoll_event event{};
    event.events = events | EPOLLONESHOT;
    event.data.u64 = TagOf(slot, connections_[slot].generation);
    return epoll_ctl(epoll_, operation, connections_[slot].socket, &event) == 0;
}

void CHttpServer::Release(std::size_t slot) {
    Lock lock(mutex_);
    Connection& connection = connections_[slot];
    if (stopping_.load() && (connection.phase == Phase::Reading || connection.phase == Phase::Draining)) {
        if (connection.phase == Phase::Reading && !connection.input.empty()) ++droppedAtStop_;
        CloseLocked(slot);
        return;
    }
    if (stopping_.load() && connection.phase == Phase::Writing) connection.closeAfterAnswer = true;
    const std::uint32_t events = connection.phase == Phase::Writing ? EPOLLOUT : (EPOLLIN | EPOLLRDHUP);
    // Armed and let go under the lock: the loop that takes the next event
    // waits for it, and so finds the connection free.
    connection.owned = false;
    if (!Arm(slot, events, EPOLL_CTL_MOD)) CloseLocked(slot);
}

void CHttpServer::AcceptAll() {
    Lock lock(mutex_);
    while (listener_ >= 0) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int socket =
            accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;  // no more waiting, or no descriptor to be had now
        }
        const std::string peer = PeerText(address);
        const bool unbounded =
            std::find(limits_.unboundedPeers.begin(), limits_.unboundedPeers.end(), peer) != limits_.unboundedPeers.end();
        const auto counted = peerCounts_.find(peer);
        const bool peerFull = !unbounded && counted != peerCounts_.end() &&
                              counted->second >= limits_.clientConnectionLimit;
        if (peerFull || (freeSlots_.empty() && !MakeRoom())) {
            SendNow(socket, TooManyConnections.data(), TooManyConnections.size());
            close(socket);
            continue;
        }
        const int on = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::size_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        ++openCount_;
        Connection& connection = connections_[slot];
        connection.phase = Phase::Reading;
        connection.socket = socket;
        ++connection.generation;
        connection.peer = peer;
        connection.since = Clock::now();
        connection.requests = 0;
        connection.closeAfterAnswer = false;
        connection.peerClosed = false;
        connection.owned = false;
        connection.inHandler = false;
        connection.answering = false;
        connection.answered = false;
        connection.countedForPeer = !unbounded;
        if (!unbounded) ++peerCounts_[peer];
        if (!Arm(slot, EPOLLIN | EPOLLRDHUP, EPOLL_CTL_ADD)) CloseLocked(slot);
    }
    if (listener_ >= 0) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLONESHOT;
        event.data.u64 = ListenerTag;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
    }
}

bool CHttpServer::Idle(const Connection& connection) {
    return connection.phase == Phase::Reading && !connection.owned && connection.input.empty();
}

bool CHttpServer::MakeRoom() {
    // The idle keep-alive connection that has waited longest goes first: it
    // costs its client only a new connection.
    std::size_t oldest = connections_.size();
    for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
        if (!Idle(connections_[slot])) continue;
        if (oldest == connections_.size() || connections_[slot].since < connections_[oldest].since) oldest = slot;
    }
    if (oldest == connections_.size()) return false;
    CloseLocked(oldest);
    return true;
}

void CHttpServer::Close(std::size_t slot) {
    Lock lock(mutex_);
    CloseLocked(slot);
}

void CHttpServer::CloseLocked(std::size_t slot) {
    Connection& connection = connections_[slot];
    if (connection.phase == Phase::Free) return;
    close(connection.socket);
    if (connection.countedForPeer) {
        const auto counted = peerCounts_.find(connection.peer);
        if (counted != peerCounts_.end() && --counted->second == 0) peerCounts_.erase(counted);
    }
    connection.phase = Phase::Free;
    connection.socket = -1;
    connection.owned = false;
    std::string().swap(connection.input);
    std::string().swap(connection.output);
    connection.outputSent = 0;
    freeSlots_.push_back(slot);
    if (--openCount_ == 0 && stopping_.load()) Wake();
}

void CHttpServer::Sweep() {
    const Clock::time_point now = Clock::now();
    std::vector<std::size_t> late;
    {
        Lock lock(mutex_);
        for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
            Connection& connection = connections_[slot];
            if (connection.phase == Phase::Free || connection.owned) continue;
            const auto age = now - connection.since;
            switch (connection.phase) {
                case Phase::Reading:
                    if (connection.input.empty() && age > limits_.idleTime) {
                        CloseLocked(slot);
                    } else if (!connection.input.empty() && age > limits_.requestTime) {
                        connection.owned = true;
                        late.push_back(slot);
                    }
                    break;
                case Phase::Writing:
                    if (age > limits_.writeTime) CloseLocked(slot);
                    break;
                case Phase::Draining:
                    if (age > DrainTime) CloseLocked(slot);
                    break;
                default: break;
            }
        }
    }
    for (const std::size_t slot : late) {
        HttpRequest request;
        request.remoteAddress = connections_[slot].peer;
        connections_[slot].input.clear();
        if (Handle(slot, request, 400,
                   "the request did not come whole within " +
                       std::to_string(limits_.requestTime.count() / 1000) + " seconds",
                   false)) {
            Release(slot);
        }
    }
}
