#pragma once

#include <sys/socket.h>

#include "ryvpal/NoCopy.h"

namespace ryv::net {

class Endpoint;

// The SO_LINGER setting: whether closing waits for unsent data, and how long.
struct Linger {
  bool on = false;
  int seconds = 0;
};

// An owned socket descriptor, close-on-exec; -1 once closed. Failing calls
// raise NetError (NoPeer for a refused connection) named after the operation.
class Socket : private NoCopy {
 public:
  // EPERM or EACCES raise PermissionError.
  Socket(int family, int type, int protocol = 0);
  // Closes an open socket; a failure is reported on standard error.
  virtual ~Socket();

  virtual bool isOpen() const { return fd_ != -1; }
  // What this kind of socket offers; a plain socket carries unencrypted
  // data both ways and does not accept connections.
  virtual bool isEncrypted() const { return false; }
  virtual bool canSend() const { return true; }
  virtual bool canReceive() const { return true; }
  virtual bool canAccept() const { return false; }

  int fd() const { return fd_; }

  // The descriptor is -1 afterwards, also when closing fails.
  void close();
  // Shuts down the chosen directions; neither does nothing.
  void shutdown(bool sending, bool receiving);
  void bind(Endpoint& address);
  void connect(Endpoint& address);
  // Fill `address` with the socket's own or its peer's address; one of
  // another family raises NetError EAFNOSUPPORT.
  void local(Endpoint& address) const;
  void peer(Endpoint& address) const;

  void setOption(int level, int name, const void* value, socklen_t length);
  void getOption(int level, int name, void* value, socklen_t& length) const;

  void setBroadcast(bool on);
  void setReuseAddress();
  void setKeepAlive(bool on);
  void setLinger(const Linger& linger);
  int sendBufferSize() const;
  int receiveBufferSize() const;
  // Beyond the system's limit; needs CAP_NET_ADMIN.
  void setSendBufferSize(int size);
  void setReceiveBufferSize(int size);

 private:
  int intOption(int name) const;
  void setIntOption(int name, int value);

  int fd_;
};

}  // namespace ryv::net
