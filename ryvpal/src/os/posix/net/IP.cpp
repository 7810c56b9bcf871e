/*
 * Holds IPv4 and IPv6 socket addresses as Endpoints, converting between text and binary form with
 * inet_pton and inet_ntop and keeping ports in network byte order. prepare restores the family and
 * length before the address goes to the system.
 */
#include "ryvpal/net/IP.h"

#include <arpa/inet.h>

#include <cerrno>

#include "ryvpal/Errors.h"

namespace ryv::net {

namespace {

// inet_pton for `family` into `address`.
void parse(int family, const std::string& text, void* address) {
  const int parsed = ::inet_pton(family, text.c_str(), address);
  // inet_pton returns 0 for text that is no address of the family, raised as EINVAL; -1 means an
  // unsupported family, with errno set.
  if (parsed == 0) RYV_RAISE(NetError(EINVAL), "setAddrASCII");
  if (parsed != 1) RYV_RAISE(NetError(), "setAddrASCII");
}

// inet_ntop for `family` from `address`.
template <std::size_t Size>
std::string addressText(int family, const void* address) {
  // Size is INET_ADDRSTRLEN or INET6_ADDRSTRLEN: room for the longest text plus its terminator.
  char text[Size];
  if (!::inet_ntop(family, address, text, Size)) RYV_RAISE(NetError(EINVAL), "ip");
  return text;
}

}  // namespace

// address_ is value-initialised, so the default is the wildcard address with port 0.
IPv4::IPv4() : Endpoint(sizeof(sockaddr_in)), address_() {
  address_.sin_family = AF_INET;
  address_.sin_addr.s_addr = htonl(INADDR_ANY);
}

IPv4::IPv4(const std::string& text, std::uint16_t port) : IPv4() {
  setAddrASCII(text);
  setPort(port);
}

void IPv4::setAddrASCII(const std::string& text) {
  parse(AF_INET, text, &address_.sin_addr);
}

std::string IPv4::ip() const {
  return addressText<INET_ADDRSTRLEN>(AF_INET, &address_.sin_addr);
}

std::uint16_t IPv4::port() const {
  return ntohs(address_.sin_port);
}

void IPv4::setPort(std::uint16_t port) {
  address_.sin_port = htons(port);
}

// Run before bind and connect, so the family and length match this type even after the storage was
// filled elsewhere.
void IPv4::prepare() {
  address_.sin_family = AF_INET;
  setLength(sizeof address_);
}

IPv6::IPv6() : Endpoint(sizeof(sockaddr_in6)), address_() {
  address_.sin6_family = AF_INET6;
  address_.sin6_addr = in6addr_any;
}

IPv6::IPv6(const std::string& text, std::uint16_t port) : IPv6() {
  setAddrASCII(text);
  setPort(port);
}

void IPv6::setAddrASCII(const std::string& text) {
  parse(AF_INET6, text, &address_.sin6_addr);
}

std::string IPv6::ip() const {
  return addressText<INET6_ADDRSTRLEN>(AF_INET6, &address_.sin6_addr);
}

std::uint16_t IPv6::port() const {
  return ntohs(address_.sin6_port);
}

void IPv6::setPort(std::uint16_t port) {
  address_.sin6_port = htons(port);
}

void IPv6::prepare() {
  address_.sin6_family = AF_INET6;
  setLength(sizeof address_);
}

}  // namespace ryv::net
