/*
 * Owns a socket descriptor and wraps the socket calls on it. Failures raise NetError, or
 * PermissionError or NoPeer for particular errors. Endpoints are prepared before bind and connect
 * and are read back through one query that checks their family and size. Options go through
 * setOption and getOption at SOL_SOCKET. The destructor closes a descriptor that is still open and
 * reports a failure instead of throwing.
 */
#include "ryvpal/net/Socket.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"
#include "ryvpal/net/IP.h"

namespace ryv::net {

namespace {

using AddressQuery = int (*)(int, sockaddr*, socklen_t*);

// Fills `address` through getsockname or getpeername; an address that does
// not fit its family would leave it half written, so it is refused.
void queryAddress(int fd, Endpoint& address, AddressQuery query, const char* operation) {
  // sockaddr_storage is large enough for any family, so the query itself is never cut short.
  sockaddr_storage found{};
  socklen_t length = sizeof found;
  checkCall<NetError>(query(fd, reinterpret_cast<sockaddr*>(&found), &length), operation);
  // The family is compared with the endpoint's own, so an IPv4 endpoint queried on an IPv6 socket
  // raises EAFNOSUPPORT.
  if (found.ss_family != address.family() || length > address.capacity())
    RYV_RAISE(NetError(EAFNOSUPPORT), operation);
  std::copy_n(reinterpret_cast<const char*>(&found), length,
              reinterpret_cast<char*>(address.native()));
  address.setLength(length);
}

}  // namespace

Socket::Socket(int family, int type, int protocol)
    : fd_(::socket(family, type | SOCK_CLOEXEC, protocol)) {
  if (fd_ != -1) return;
  if (errno == EPERM || errno == EACCES) RYV_RAISE(PermissionError(), "Socket");
  RYV_RAISE(NetError(), "Socket");
}

Socket::~Socket() {
  if (fd_ == -1) return;
  try {
    close();
  } catch (const Exception& e) {
    reportOnStderr("~Socket: error closing socket:\n\n", e, "");
  }
}

void Socket::close() {
  const int fd = fd_;
  // fd_ becomes -1 before the call, so that after a failing close the destructor does not close
  // the number again.
  fd_ = -1;
  checkCall<NetError>(::close(fd), "close");
}

void Socket::shutdown(bool sending, bool receiving) {
  if (!sending && !receiving) return;
  // For example, sending alone gives SHUT_WR; with both false the method returned without a call.
  const int how = sending && receiving ? SHUT_RDWR : sending ? SHUT_WR : SHUT_RD;
  checkCall<NetError>(::shutdown(fd_, how), "shutdown");
}

void Socket::bind(Endpoint& address) {
  address.prepare();
  checkCall<NetError>(::bind(fd_, address.native(), address.length()), "bind");
}

void Socket::connect(Endpoint& address) {
  address.prepare();
  if (::connect(fd_, address.native(), address.length()) == 0) return;
  // ECONNREFUSED, meaning nothing listens at the address, is raised as NoPeer.
  if (errno == ECONNREFUSED) RYV_RAISE(NoPeer(), "connect");
  RYV_RAISE(NetError(), "connect");
}

void Socket::local(Endpoint& address) const {
  queryAddress(fd_, address, ::getsockname, "local");
}

void Socket::peer(Endpoint& address) const {
  queryAddress(fd_, address, ::getpeername, "peer");
}

void Socket::setOption(int level, int name, const void* value, socklen_t length) {
  checkCall<NetError>(::setsockopt(fd_, level, name, value, length), "setOption");
}

void Socket::getOption(int level, int name, void* value, socklen_t& length) const {
  checkCall<NetError>(::getsockopt(fd_, level, name, value, &length), "getOption");
}

int Socket::intOption(int name) const {
  int value = 0;
  socklen_t length = sizeof value;
  getOption(SOL_SOCKET, name, &value, length);
  return value;
}

void Socket::setIntOption(int name, int value) {
  setOption(SOL_SOCKET, name, &value, sizeof value);
}

void Socket::setBroadcast(bool on) {
  setIntOption(SO_BROADCAST, on ? 1 : 0);
}

void Socket::setReuseAddress() {
  setIntOption(SO_REUSEADDR, 1);
}

void Socket::setKeepAlive(bool on) {
  setIntOption(SO_KEEPALIVE, on ? 1 : 0);
}

void Socket::setLinger(const Linger& linger) {
  const ::linger value = {linger.on ? 1 : 0, linger.seconds};
  setOption(SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

int Socket::sendBufferSize() const {
  return intOption(SO_SNDBUF);
}

int Socket::receiveBufferSize() const {
  return intOption(SO_RCVBUF);
}

void Socket::setSendBufferSize(int size) {
  // The FORCE variants need CAP_NET_ADMIN on Linux and may pass the system maximum; the kernel
  // stores double the value, so sendBufferSize reads back twice the size set.
  setIntOption(SO_SNDBUFFORCE, size);
}

void Socket::setReceiveBufferSize(int size) {
  setIntOption(SO_RCVBUFFORCE, size);
}

}  // namespace ryv::net
