/*
 * Tests the IPv4 and IPv6 endpoints, mostly through the shared Endpoint interface. Covered are the
 * defaults of a new object, parsing text into canonical notation, and rejecting non-addresses with
 * a NetError carrying EINVAL. Also covered are "ip:port" stream output, byte order in the native
 * sockaddr, and prepare() restoring family and length after the sockaddr was tampered with.
 * newEndpoint lets the tables pick the concrete class by address family.
 */
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>

#include <gtest/gtest.h>

#include "ExpectRaised.h"

#include "ryvpal/Errors.h"
#include "ryvpal/net/IP.h"

namespace ryv::net {
namespace {

std::unique_ptr<Endpoint> newEndpoint(int family) {
  // Any family other than AF_INET yields an IPv6 endpoint.
  if (family == AF_INET) return std::make_unique<IPv4>();
  return std::make_unique<IPv6>();
}

TEST(IP, NewAddressIsAnyAddressWithPortZero) {
  EXPECT_EQ("0.0.0.0", IPv4().ip());
  EXPECT_EQ(0, IPv4().port());
  EXPECT_EQ("::", IPv6().ip());
  EXPECT_EQ(0, IPv6().port());
}

// ip() prints the canonical form: IPv6 hex digits are lowered and zero groups are compressed to
// "::", while an IPv4-mapped address keeps its dotted tail.
TEST(IP, TextRoundTripGivesCanonicalNotation) {
  const struct {
    int family;
    const char* text;
    const char* canonical;
  } cases[] = {
      {AF_INET, "127.0.0.1", "127.0.0.1"},
      {AF_INET, "255.255.255.255", "255.255.255.255"},
      {AF_INET, "10.0.200.3", "10.0.200.3"},
      {AF_INET6, "::1", "::1"},
      {AF_INET6, "0:0:0:0:0:0:0:1", "::1"},
      {AF_INET6, "2001:DB8::8A2E:370:7334", "2001:db8::8a2e:370:7334"},
      {AF_INET6, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
       "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {AF_INET6, "::ffff:192.168.1.2", "::ffff:192.168.1.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = newEndpoint(c.family);
    address->setAddrASCII(c.text);
    EXPECT_EQ(c.canonical, address->ip());
    // Parsing must also leave the matching family in the native sockaddr.
    EXPECT_EQ(c.family, address->native()->sa_family);
  }
}

// The bad inputs include a trailing space, the other family's notation, a host name, and an IPv6
// zone suffix.
TEST(IP, TextThatIsNoAddressRaisesNetErrorEinval) {
  const struct {
    int family;
    const char* text;
  } cases[] = {
      {AF_INET, "256.1.1.1"},   {AF_INET, "1.2.3"},      {AF_INET, ""},
      {AF_INET, "::1"},         {AF_INET, "localhost"},  {AF_INET, "1.2.3.4 "},
      {AF_INET6, "1::2::3"},    {AF_INET6, "127.0.0.1"}, {AF_INET6, ":::"},
      {AF_INET6, "fe80::1%lo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto address = newEndpoint(c.family);
    // The last check requires the exception's dynamic type to be exactly NetError, not a class
    // derived from it.
    ryv::test::expectSystemError<NetError>(
        [&] { address->setAddrASCII(c.text); }, EINVAL, "setAddrASCII",
        [&](const NetError& e) { EXPECT_EQ(typeid(NetError), typeid(e)); });
  }
}

// IPv6 addresses are not bracketed, so "::1" with port 443 prints as "::1:443".
TEST(IP, StreamOutputIsAddressColonDecimalPort) {
  const struct {
    std::shared_ptr<Endpoint> address;
    const char* text;
  } cases[] = {
      {std::make_shared<IPv4>("10.1.2.3", 8080), "10.1.2.3:8080"},
      {std::make_shared<IPv4>("127.0.0.1", 65535), "127.0.0.1:65535"},
      {std::make_shared<IPv4>(), "0.0.0.0:0"},
      {std::make_shared<IPv6>("::1", 443), "::1:443"},
      {std::make_shared<IPv6>("fe80::2", 1), "fe80::2:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out;
    out << *c.address;
    EXPECT_EQ(c.text, out.str());
  }
}

TEST(IP, PortIsHeldInNetworkOrder) {
  IPv4 v4("192.0.2.1", 0x1234);
  IPv6 v6("2001:db8::1", 0xabcd);
  EXPECT_EQ(htons(0x1234), reinterpret_cast<const sockaddr_in*>(v4.native())->sin_port);
  EXPECT_EQ(htons(0xabcd), reinterpret_cast<const sockaddr_in6*>(v6.native())->sin6_port);
  EXPECT_EQ(0x1234, v4.port());
  EXPECT_EQ(0xabcd, v6.port());
  EXPECT_EQ(htonl(0xc0000201), reinterpret_cast<const sockaddr_in*>(v4.native())->sin_addr.s_addr);
}

TEST(IP, PrepareRestoresFamilyAndFullLength) {
  IPv6 address("::1", 80);
  // The shortened length and the cleared family must both be repaired by prepare() without
  // touching the stored address and port.
  address.setLength(3);
  address.native()->sa_family = AF_UNSPEC;
  address.prepare();
  EXPECT_EQ(AF_INET6, address.native()->sa_family);
  EXPECT_EQ(sizeof(sockaddr_in6), address.length());
  EXPECT_EQ("::1", address.ip());
  EXPECT_EQ(80, address.port());
}

}  // namespace
}  // namespace ryv::net
