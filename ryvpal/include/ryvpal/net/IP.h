#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace ryv::net {

// A socket endpoint: an address of one family with its port, held in the
// system's form (network byte order) together with its length.
class Endpoint {
 public:
  virtual ~Endpoint() = default;

  // Parses the family's text notation; text that is not an address raises
  // NetError EINVAL "setAddrASCII".
  virtual void setAddrASCII(const std::string& text) = 0;
  // The address in text notation; failure raises NetError EINVAL "ip".
  virtual std::string ip() const = 0;
  // The port in host byte order.
  virtual std::uint16_t port() const = 0;
  virtual void setPort(std::uint16_t port) = 0;

  virtual int family() const = 0;
  // Makes the address ready to be handed to the system.
  virtual void prepare() = 0;
  // The system's form; `capacity()` bytes are writable there.
  virtual sockaddr* native() = 0;
  virtual const sockaddr* native() const = 0;
  virtual socklen_t capacity() const = 0;

  // The number of bytes of native() in use.
  socklen_t length() const { return length_; }
  void setLength(socklen_t length) { length_ = length; }

 protected:
  explicit Endpoint(socklen_t length) : length_(length) {}
  Endpoint(const Endpoint&) = default;
  Endpoint& operator=(const Endpoint&) = default;

 private:
  socklen_t length_;
};

// Writes the address text, ":" and the port in decimal.
std::ostream& operator<<(std::ostream& os, const Endpoint& endpoint);

// An IPv4 endpoint; a new one is the any address with port 0.
class IPv4 : public Endpoint {
 public:
  IPv4();
  IPv4(const std::string& text, std::uint16_t port);

  void setAddrASCII(const std::string& text) override;
  std::string ip() const override;
  std::uint16_t port() const override;
  void setPort(std::uint16_t port) override;

  int family() const override { return AF_INET; }
  void prepare() override;
  sockaddr* native() override { return reinterpret_cast<sockaddr*>(&address_); }
  const sockaddr* native() const override { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t capacity() const override { return sizeof address_; }

 private:
  sockaddr_in address_;
};

// An IPv6 endpoint; a new one is the any address with port 0.
class IPv6 : public Endpoint {
 public:
  IPv6();
  IPv6(const std::string& text, std::uint16_t port);

  void setAddrASCII(const std::string& text) override;
  std::string ip() const override;
  std::uint16_t port() const override;
  void setPort(std::uint16_t port) override;

  int family() const override { return AF_INET6; }
  void prepare() override;
  sockaddr* native() override { return reinterpret_cast<sockaddr*>(&address_); }
  const sockaddr* native() const override { return reinterpret_cast<const sockaddr*>(&address_); }
  socklen_t capacity() const override { return sizeof address_; }

 private:
  sockaddr_in6 address_;
};

}  // namespace ryv::net
