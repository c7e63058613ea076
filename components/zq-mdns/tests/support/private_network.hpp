#pragma once
// Multicast tests run inside a network namespace of their own, so nothing they send leaves the
// process's private network and parallel tests never hear each other.

#include <string>

namespace zq_mdns::test_peers {

// Moves the calling thread (and what it starts later) into a new network namespace with
// loopback up and multicast-capable for IPv4 and a veth pair carrying IPv6 multicast (loopback
// cannot). Call it before any thread or socket is made. Answers an error text, or "" on success.
std::string enter_private_network();

}  // namespace zq_mdns::test_peers
