/*
 * Prints an endpoint as its address, a colon and its port.
 */
#include "ryvpal/net/IP.h"

namespace ryv::net {

std::ostream& operator<<(std::ostream& os, const Endpoint& endpoint) {
  return os << endpoint.ip() << ':' << endpoint.port();
}

}  // namespace ryv::net
