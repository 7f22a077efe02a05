// A client's TCP connection to a server of the tests or benchmarks on
// loopback, from a source address of 127.0.0.0/8 of its choosing: each
// source is a client address of its own to the server.
#ifndef TESSERIN_TESTS_SUPPORT_LOOPBACK_CLIENT_H
#define TESSERIN_TESTS_SUPPORT_LOOPBACK_CLIENT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// The connected socket, or -1 when it fails.
inline int ConnectFrom(const char* source, int port) {
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(connection, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(connection, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(connection);
        return -1;
    }
    return connection;
}

#endif  // TESSERIN_TESTS_SUPPORT_LOOPBACK_CLIENT_H
