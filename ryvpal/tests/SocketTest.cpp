/*
 * Tests net::Socket and the IPv4 and IPv6 address types over loopback, and select with FdSet over
 * pipes. Listener binds port 0 and reads back the port the system chose. closedPort yields a port
 * nobody listens on. The failure tests check the errno, the function name and the exact NetError
 * subclass raised. The option tests read values back with getOption. Further tests cover shutdown
 * and close, and check that the destructor neither closes a reused descriptor number nor raises
 * when its close fails.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/net/IP.h"
#include "ryvpal/net/Select.h"
#include "ryvpal/net/Socket.h"

using ::testing::HasSubstr;

namespace ryv::net {
namespace {

// A descriptor closed on destruction.
class TestFd {
 public:
  // TestFd owns the descriptor. A value of -1, as from a failed accept4 or open, is never closed.
  explicit TestFd(int fd) : fd_(fd) {}
  ~TestFd() {
    if (fd_ != -1) ::close(fd_);
  }
  TestFd(const TestFd&) = delete;
  TestFd& operator=(const TestFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A listening stream socket on the loopback address of `Address`'s family,
// at a port the system chose.
template <class Address>
struct Listener {
  // Reuse is set before bind. local then fills address with the real port. A backlog of 1 is
  // enough for the single client.
  explicit Listener(const char* loopback) : socket(Address().family(), SOCK_STREAM) {
    Address wanted(loopback, 0);
    socket.setReuseAddress();
    socket.bind(wanted);
    socket.local(address);
    if (::listen(socket.fd(), 1) != 0) throw std::runtime_error("listen failed");
  }

  Socket socket;
  Address address;
};

// A closed local port: bound once, then released.
template <class Address>
Address closedPort(const char* loopback) {
  // The probe's socket closes when the function returns, so the port it held is free and has no
  // listener.
  Socket probe(Address().family(), SOCK_STREAM);
  Address address(loopback, 0);
  probe.bind(address);
  probe.local(address);
  return address;
}

template <class Address>
void checkConnectionEnds(const char* loopback) {
  Listener<Address> listener(loopback);
  ASSERT_NE(0, listener.address.port());
  EXPECT_EQ(loopback, listener.address.ip());

  Socket client(listener.address.family(), SOCK_STREAM);
  EXPECT_TRUE(test::isCloseOnExec(client.fd()));
  Address target = listener.address;
  client.connect(target);
  // Loopback connect completes through the listen queue, so accept4 can follow it on the same
  // thread.
  const TestFd accepted(::accept4(listener.socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_NE(-1, accepted.get());

  Address clientEnd;
  Address clientPeer;
  client.local(clientEnd);
  client.peer(clientPeer);
  EXPECT_EQ(loopback, clientEnd.ip());
  EXPECT_NE(0, clientEnd.port());
  EXPECT_EQ(listener.address.ip(), clientPeer.ip());
  EXPECT_EQ(listener.address.port(), clientPeer.port());
  // For a bound socket the filled length equals the full size of the native address.
  EXPECT_EQ(clientEnd.capacity(), clientEnd.length());

  // The server side sees the client's own address as its peer.
  Address serverPeer;
  // getpeername takes the length in and out.
  socklen_t length = serverPeer.capacity();
  ASSERT_EQ(0, ::getpeername(accepted.get(), serverPeer.native(), &length));
  EXPECT_EQ(clientEnd.port(), serverPeer.port());
}

TEST(Socket, ConnectsOverIPv4LoopbackAndKnowsBothEnds) {
  checkConnectionEnds<IPv4>("127.0.0.1");
}

TEST(Socket, ConnectsOverIPv6LoopbackAndKnowsBothEnds) {
  checkConnectionEnds<IPv6>("::1");
}

TEST(Socket, RefusedConnectionRaisesNoPeerCatchableAsNetError) {
  IPv4 target = closedPort<IPv4>("127.0.0.1");
  Socket client(AF_INET, SOCK_STREAM);
  ryv::test::expectSystemError<NetError>(
      [&] { client.connect(target); }, ECONNREFUSED, "connect",
      [&](const NetError& e) { EXPECT_EQ(typeid(NoPeer), typeid(e)); });
}

TEST(Socket, BindingTakenPortRaisesNetError) {
  Listener<IPv4> listener("127.0.0.1");
  Socket second(AF_INET, SOCK_STREAM);
  IPv4 taken = listener.address;
  ryv::test::expectSystemError<NetError>(
      [&] { second.bind(taken); }, EADDRINUSE, "bind",
      [&](const NetError& e) { EXPECT_EQ(typeid(NetError), typeid(e)); });
}

TEST(Socket, AddressOfOtherFamilyIsRefused) {
  Listener<IPv4> listener("127.0.0.1");
  IPv6 wrong;
  // Asking an IPv4 socket for its address into an IPv6 object fails with EAFNOSUPPORT, and the
  // object keeps its default "::".
  ryv::test::expectSystemError<NetError>([&] { listener.socket.local(wrong); }, EAFNOSUPPORT,
                                         "local");
  EXPECT_EQ("::", wrong.ip());
}

TEST(Socket, UnconnectedSocketHasNoPeer) {
  Socket lonely(AF_INET, SOCK_STREAM);
  IPv4 peer;
  ryv::test::expectSystemError<NetError>([&] { lonely.peer(peer); }, ENOTCONN, "peer");
}

TEST(Socket, ShutdownOfSendingEndsPeersInput) {
  Listener<IPv4> listener("127.0.0.1");
  Socket client(AF_INET, SOCK_STREAM);
  IPv4 target = listener.address;
  client.connect(target);
  const TestFd accepted(::accept4(listener.socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_NE(-1, accepted.get());

  // Asking for neither direction does nothing, so sending still works.
  client.shutdown(false, false);
  ASSERT_EQ(1, ::send(client.fd(), "x", 1, MSG_NOSIGNAL));
  // Shutting the sending side lets the peer read the byte and then end-of-file. A later send fails
  // with EPIPE. MSG_NOSIGNAL keeps SIGPIPE from ending the test.
  client.shutdown(true, false);
  char buffer[4];
  EXPECT_EQ(1, ::read(accepted.get(), buffer, sizeof buffer));
  EXPECT_EQ(0, ::read(accepted.get(), buffer, sizeof buffer));
  EXPECT_EQ(-1, ::send(client.fd(), "x", 1, MSG_NOSIGNAL));
  EXPECT_EQ(EPIPE, errno);
}

TEST(Socket, ShutdownOfUnconnectedSocketRaisesNetError) {
  Socket lonely(AF_INET, SOCK_STREAM);
  // With no direction requested there is no error, even though the socket is unconnected.
  lonely.shutdown(false, false);
  ryv::test::expectSystemError<NetError>([&] { lonely.shutdown(true, true); }, ENOTCONN,
                                         "shutdown");
}

int intOption(const Socket& socket, int name) {
  int value = -1;
  socklen_t length = sizeof value;
  // getOption updates length by reference.
  socket.getOption(SOL_SOCKET, name, &value, length);
  return value;
}

TEST(Socket, ConvenienceOptionsReachTheSocket) {
  Socket udp(AF_INET, SOCK_DGRAM);
  udp.setBroadcast(true);
  EXPECT_EQ(1, intOption(udp, SO_BROADCAST));
  udp.setBroadcast(false);
  EXPECT_EQ(0, intOption(udp, SO_BROADCAST));
  udp.setReuseAddress();
  EXPECT_EQ(1, intOption(udp, SO_REUSEADDR));

  Socket tcp(AF_INET, SOCK_STREAM);
  tcp.setKeepAlive(true);
  EXPECT_EQ(1, intOption(tcp, SO_KEEPALIVE));
  tcp.setKeepAlive(false);
  EXPECT_EQ(0, intOption(tcp, SO_KEEPALIVE));

  tcp.setLinger({true, 7});
  linger value{};
  socklen_t length = sizeof value;
  tcp.getOption(SOL_SOCKET, SO_LINGER, &value, length);
  EXPECT_EQ(1, value.l_onoff);
  EXPECT_EQ(7, value.l_linger);

  EXPECT_EQ(intOption(tcp, SO_SNDBUF), tcp.sendBufferSize());
  EXPECT_EQ(intOption(tcp, SO_RCVBUF), tcp.receiveBufferSize());
}

TEST(Socket, ForcedBufferSizesNeedPrivilegeAndApplyForRoot) {
  // Only root can force buffer sizes.
  if (::geteuid() == 0) {
    Socket tcp(AF_INET, SOCK_STREAM);
    tcp.setSendBufferSize(40000);
    tcp.setReceiveBufferSize(50000);
    // The kernel doubles the size for its bookkeeping.
    EXPECT_EQ(80000, tcp.sendBufferSize());
    EXPECT_EQ(100000, tcp.receiveBufferSize());
  }
  // runAsTestAccount runs the lambda without privilege and returns its code. The codes are spelled
  // out in the failure message.
  const int code = test::runAsTestAccount([] {
    Socket tcp(AF_INET, SOCK_STREAM);
    try {
      tcp.setReceiveBufferSize(50000);
    } catch (const NetError& e) {
      // Without privilege the forced size fails with EPERM in setOption.
      const bool expected = e.errorCode() == EPERM && std::string("setOption") == e.function();
      return expected ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(0, code) << "1: forced size applied without privilege, 2: other error";
}

TEST(Socket, OptionOfWrongLevelRaisesNetError) {
  Socket tcp(AF_INET, SOCK_STREAM);
  int value = 1;
  ryv::test::expectRaised<NetError>(
      [&] { tcp.setOption(-1, SO_BROADCAST, &value, sizeof value); },
      [&](const NetError& e) { EXPECT_STREQ("setOption", e.function()); });
  socklen_t length = sizeof value;
  EXPECT_THROW(tcp.getOption(-1, SO_BROADCAST, &value, length), NetError);
}

TEST(Socket, CreationFailuresRaiseByCause) {
  // Type 9999 is no socket type, and the failure raises plain NetError from the constructor.
  ryv::test::expectRaised<NetError>([&] { Socket odd(AF_INET, 9999); },
                                    [&](const NetError& e) {
                                      EXPECT_EQ(typeid(NetError), typeid(e));
                                      EXPECT_STREQ("Socket", e.function());
                                    });
  // Raw sockets need CAP_NET_RAW.
  const int code = test::runAsTestAccount([] {
    try {
      // Without that capability the constructor raises PermissionError.
      Socket raw(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    } catch (const PermissionError& e) {
      return std::string("Socket") == e.function() ? 0 : 2;
    } catch (const Exception&) {
      return 3;
    }
    return 1;
  });
  EXPECT_EQ(0, code) << "1: created without privilege, 2: wrong function, 3: other class";
}

TEST(Socket, PlainSocketStatesItsCapabilities) {
  Socket tcp(AF_INET, SOCK_STREAM);
  EXPECT_TRUE(tcp.isOpen());
  EXPECT_FALSE(tcp.isEncrypted());
  EXPECT_TRUE(tcp.canSend());
  EXPECT_TRUE(tcp.canReceive());
  EXPECT_FALSE(tcp.canAccept());
}

TEST(Socket, DestroyingClosedSocketDoesNothing) {
  auto socket = std::make_unique<Socket>(AF_INET, SOCK_STREAM);
  const int number = socket->fd();
  // close marks the socket closed and sets fd() to -1.
  socket->close();
  EXPECT_FALSE(socket->isOpen());
  EXPECT_EQ(-1, socket->fd());
  // The freed number is reused at once; the socket must not close it again.
  const TestFd reuser(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // The lowest free number is handed out again, so the reuser takes the socket's old number.
  ASSERT_EQ(number, reuser.get());
  test::StderrCapture capture;
  socket.reset();
  EXPECT_EQ("", capture.finish());
  // The reuser's descriptor is still open, so the destructor did not close it.
  EXPECT_NE(-1, ::fcntl(reuser.get(), F_GETFD));
}

TEST(Socket, FailedCloseInDestructorIsReportedNotRaised) {
  auto socket = std::make_unique<Socket>(AF_INET, SOCK_STREAM);
  // Captured first: the capture's descriptors must not take the freed number.
  test::StderrCapture capture;
  // The descriptor is closed behind the socket's back, so the destructor's own close fails. The
  // failure goes to standard error instead of being raised.
  ASSERT_EQ(0, ::close(socket->fd()));
  socket.reset();
  const std::string report = capture.finish();
  EXPECT_EQ(0u, report.find("~Socket: error closing socket:\n\n\n#1)\n")) << report;
  EXPECT_THAT(report, HasSubstr("System/Library call error: ")) << report;
  EXPECT_THAT(report, HasSubstr("(close)")) << report;
}

TEST(Socket, CloseFailureLeavesSocketClosed) {
  Socket socket(AF_INET, SOCK_STREAM);
  ASSERT_EQ(0, ::close(socket.fd()));
  // A failing close raises, yet the socket still counts as closed.
  ryv::test::expectSystemError<NetError>([&] { socket.close(); }, EBADF, "close");
  EXPECT_FALSE(socket.isOpen());
}

TEST(Select, WithoutSetsWaitsForTimeoutAndReturnsZero) {
  const auto start = std::chrono::steady_clock::now();
  // With no sets, select only waits out the 1500 ms. The 1400 ms bound leaves room for timer
  // slack.
  EXPECT_EQ(0, select(nullptr, nullptr, nullptr, 1500));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1400));
}

TEST(Select, ReportsReadablePipeOnly) {
  int readable[2];
  int silent[2];
  ASSERT_EQ(0, ::pipe2(readable, O_CLOEXEC));
  ASSERT_EQ(0, ::pipe2(silent, O_CLOEXEC));
  const TestFd fds[] = {TestFd(readable[0]), TestFd(readable[1]), TestFd(silent[0]),
                        TestFd(silent[1])};
  ASSERT_EQ(1, ::write(readable[1], "x", 1));

  FdSet reading;
  reading.add(silent[0]);
  reading.add(readable[0]);
  // largest tracks the highest descriptor added.
  EXPECT_EQ(std::max(readable[0], silent[0]), reading.largest());
  // select returns the number of ready descriptors and keeps only those in the set.
  EXPECT_EQ(1, select(&reading, nullptr, nullptr, 1000));
  EXPECT_TRUE(reading.contains(readable[0]));
  EXPECT_FALSE(reading.contains(silent[0]));
}

TEST(Select, DescriptorOutsideSetRaisesUsageError) {
  // -1 and values of FD_SETSIZE or more lie outside the set. They are refused, and the set stays
  // empty, with largest() at -1.
  for (const int fd : {-1, FD_SETSIZE, FD_SETSIZE + 7}) {
    SCOPED_TRACE(fd);
    FdSet set;
    EXPECT_THROW(set.add(fd), UsageError);
    EXPECT_EQ(-1, set.largest());
  }
}

}  // namespace
}  // namespace ryv::net
