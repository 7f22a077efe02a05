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
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = ListenerTag;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event);
    const in_port_t boundPort = bound.ss_family == AF_INET6
                                    ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                    : reinterpret_cast<sockaddr_in&>(bound).sin_port;
    return ntohs(boundPort);
}

int CHttpServer::Run() {
    loopThread_ = std::this_thread::get_id();
    nextSweep_ = Clock::now() + SweepInterval;
    epoll_event events[256];
    while (!stopping_ || OpenCount() > 0) {
        if (stopAsked_.load() && !stopping_) BeginStop();
        if (stopping_ && OpenCount() == 0) break;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextSweep_ - Clock::now());
        const int ready = epoll_wait(epoll_, events, 256, std::max(0, static_cast<int>(wait.count())));
        if (ready < 0 && errno != EINTR) return 0;
        for (int k = 0; k < ready; ++k) {
            const std::uint64_t tag = events[k].data.u64;
            if (tag == ListenerTag) {
                AcceptAll();
            } else if (tag == WakeTag) {
                std::uint64_t count = 0;
                if (read(wake_, &count, sizeof count) < 0) count = 0;
                TakeFinished();
            } else {
                OnEvent(static_cast<std::size_t>(tag), events[k].events);
            }
        }
        if (Clock::now() >= nextSweep_) {
            Sweep();
            nextSweep_ = Clock::now() + SweepInterval;
        }
    }
    return 1;
}

void CHttpServer::Stop() {
    stopAsked_ = true;
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // The counter is full, so the loop is woken already.
    }
}

void CHttpServer::BeginStop() {
    stopping_ = true;
    if (listener_ >= 0) {
        close(listener_);
        listener_ = -1;
    }
    for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
        Connection& connection = connections_[slot];
        if (connection.phase == Phase::Reading || connection.phase == Phase::Draining) {
            if (connection.phase == Phase::Reading && !connection.input.empty()) ++droppedAtStop_;
            Close(slot);
        } else if (connection.phase == Phase::Writing) {
            connection.closeAfterAnswer = true;
        }
    }
}

void CHttpServer::Answer(const CHttpResponder& responder, const HttpResponse& response) {
    const std::string bytes = FormatResponse(response, responder.keepAlive_, responder.headOnly_);
    // The socket stays open while its connection is busy: only this thread
    // touches it until the answer is handed back.
    const long sent = SendNow(responder.socket_, bytes.data(), bytes.size());
    Finished finished{responder.slot_, responder.generation_,
                      sent < 0 ? std::string() : bytes.substr(static_cast<std::size_t>(sent)),
                      sent >= 0 && responder.keepAlive_};
    if (sent < 0) finished.generation = ~std::uint64_t(0);  // marks a failed connection
    if (std::this_thread::get_id() == loopThread_) {
        OnFinished(std::move(finished));
        return;
    }
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(finishedMutex_);
        wasEmpty = finished_.empty();
        finished_.push_back(std::move(finished));
    }
    // One wake for every batch: the loop takes all that wait when it wakes.
    if (wasEmpty) {
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // Full counter: the loop is woken already.
        }
    }
}

void CHttpServer::TakeFinished() {
    std::vector<Finished> taken;
    {
        std::lock_guard<std::mutex> lock(finishedMutex_);
        taken.swap(finished_);
    }
    for (Finished& finished : taken) OnFinished(std::move(finished));
}

void CHttpServer::OnFinished(Finished finished) {
    Connection& connection = connections_[finished.slot];
    const bool failed = finished.generation == ~std::uint64_t(0);
    if (connection.phase != Phase::Busy || (!failed && connection.generation != finished.generation)) return;
    --busyCount_;
    if (failed) {
        Close(finished.slot);
        return;
    }
    if (!finished.unsent.empty()) {
        connection.output = std::move(finished.unsent);
        connection.outputSent = 0;
        connection.phase = Phase::Writing;
        connection.since = Clock::now();
        connection.closeAfterAnswer = !finished.keepAlive || stopping_;
        // The socket's signal that it has room may have come while the
        // connection was busy, and comes only once.
        WriteSome(finished.slot);
        return;
    }
    AfterAnswer(finished.slot, finished.keepAlive);
}

void CHttpServer::WriteSome(std::size_t slot) {
    Connection& connection = connections_[slot];
    const long sent = SendNow(connection.socket, connection.output.data() + connection.outputSent,
                              connection.output.size() - connection.outputSent);
    if (sent < 0) {
        Close(slot);
        return;
    }
    connection.outputSent += static_cast<std::size_t>(sent);
    if (connection.outputSent < connection.output.size()) return;
    std::string().swap(connection.output);
    connection.outputSent = 0;
    AfterAnswer(slot, !connection.closeAfterAnswer);
}

void CHttpServer::AfterAnswer(std::size_t slot, bool keepAlive) {
    Connection& connection = connections_[slot];
    connection.since = Clock::now();
    if (!keepAlive || stopping_) {
        if (stopping_) {
            Close(slot);
            return;
        }
        shutdown(connection.socket, SHUT_WR);
        connection.phase = Phase::Draining;
        connection.input.clear();
        ReadSome(slot);
        return;
    }
    connection.phase = Phase::Reading;
    ServeInput(slot);
}

bool CHttpServer::ReadSome(std::size_t slot) {
    Connection& connection = connections_[slot];
    connection.mayRead = false;
    char buffer[16384];
    for (;;) {
        if (connection.phase != Phase::Draining && connection.input.size() >= InputLimit) {
            connection.mayRead = true;
            return true;
        }
        const ssize_t got = recv(connection.socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            if (connection.phase != Phase::Draining) connection.input.append(buffer, static_cast<std::size_t>(got));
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

void CHttpServer::ServeInput(std::size_t slot) {
    Connection& connection = connections_[slot];
    if (connection.serving) return;  // the loop below goes on with this connection
    connection.serving = true;
    while (connection.phase == Phase::Reading) {
        if (connection.mayRead && !ReadSome(slot)) break;
        if (connection.input.empty()) {
            if (connection.peerClosed) Close(slot);
            break;
        }
        HttpRequest request;
        const ParsedHead parsed = ParseRequestHead(connection.input, request);
        if (parsed.state == HeadParse::Incomplete) {
            if (connection.peerClosed) Close(slot);
            break;
        }
        request.remoteAddress = connection.peer;
        if (parsed.state == HeadParse::Refused) {
            Refuse(slot, request, parsed.status, RefusalReason(parsed.status));
            continue;
        }
        connection.input.erase(0, parsed.headBytes + parsed.bodyBytes);
        ++connection.requests;
        CHttpResponder responder;
        responder.server_ = this;
        responder.slot_ = slot;
        responder.generation_ = connection.generation;
        responder.socket_ = connection.socket;
        responder.keepAlive_ = parsed.keepAlive && !connection.peerClosed && !stopping_ &&
                               connection.requests < limits_.requestsPerConnection;
        responder.headOnly_ = request.method == "HEAD";
        connection.phase = Phase::Busy;
        ++busyCount_;
        handler_(request, 0, std::string(), responder);
    }
    connection.serving = false;
}

void CHttpServer::Refuse(std::size_t slot, HttpRequest& request, int status, const std::string& reason) {
    Connection& connection = connections_[slot];
    connection.input.clear();
    CHttpResponder responder;
    responder.server_ = this;
    responder.slot_ = slot;
    responder.generation_ = connection.generation;
    responder.socket_ = connection.socket;
    responder.keepAlive_ = false;
    responder.headOnly_ = request.method == "HEAD";
    connection.phase = Phase::Busy;
    ++busyCount_;
    handler_(request, status, reason, responder);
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

void CHttpServer::OnEvent(std::size_t slot, std::uint32_t events) {
    if (slot >= connections_.size()) return;
    Connection& connection = connections_[slot];
    const bool readable = (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
    switch (connection.phase) {
        case Phase::Free: return;
        case Phase::Busy:
            if (readable) connection.mayRead = true;
            return;
        case Phase::Writing:
            if (readable) connection.mayRead = true;
            if ((events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0) WriteSome(slot);
            return;
        case Phase::Draining:
            if (readable) ReadSome(slot);
            return;
        case Phase::Reading:
            if (readable) {
                connection.mayRead = true;
                ServeInput(slot);
            }
            return;
    }
}

void CHttpServer::AcceptAll() {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int socket =
            accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // no more waiting, or no descriptor to be had now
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
        Connection& connection = connections_[slot];
        connection.phase = Phase::Reading;
        connection.socket = socket;
        ++connection.generation;
        connection.peer = peer;
        connection.since = Clock::now();
        connection.requests = 0;
        connection.closeAfterAnswer = false;
        connection.mayRead = false;
        connection.peerClosed = false;
        connection.serving = false;
        connection.countedForPeer = !unbounded;
        if (!unbounded) ++peerCounts_[peer];
        // Edge-triggered, for reading and writing alike, so that a busy
        // connection's events need no change of interest: each is noted and
        // acted on once the answer is out.
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
        event.data.u64 = slot;
        if (epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &event) != 0) Close(slot);
    }
}

bool CHttpServer::Idle(const Connection& connection) const {
    return connection.phase == Phase::Reading && connection.input.empty();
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
    Close(oldest);
    return true;
}

void CHttpServer::Close(std::size_t slot) {
    Connection& connection = connections_[slot];
    if (connection.phase == Phase::Free) return;
    close(connection.socket);
    if (connection.countedForPeer) {
        const auto counted = peerCounts_.find(connection.peer);
        if (counted != peerCounts_.end() && --counted->second == 0) peerCounts_.erase(counted);
    }
    connection.phase = Phase::Free;
    connection.socket = -1;
    std::string().swap(connection.input);
    std::string().swap(connection.output);
    connection.outputSent = 0;
    freeSlots_.push_back(slot);
}

void CHttpServer::Sweep() {
    const Clock::time_point now = Clock::now();
    for (std::size_t slot = 0; slot < connections_.size(); ++slot) {
        Connection& connection = connections_[slot];
        const auto age = now - connection.since;
        switch (connection.phase) {
            case Phase::Reading:
                if (connection.input.empty() && age > limits_.idleTime) {
                    Close(slot);
                } else if (!connection.input.empty() && age > limits_.requestTime) {
                    HttpRequest request;
                    request.remoteAddress = connection.peer;
                    Refuse(slot, request, 400,
                           "the request did not come whole within " +
                               std::to_string(limits_.requestTime.count() / 1000) + " seconds");
                }
                break;
            case Phase::Writing:
                if (age > limits_.writeTime) Close(slot);
                break;
            case Phase::Draining:
                if (age > DrainTime) Close(slot);
                break;
            default: break;
        }
    }
}
