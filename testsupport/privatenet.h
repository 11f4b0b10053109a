// A network of the test's own. Tests that need the cameras' standard ports (UDP 49093/49094, TCP
// 49095-49097 on 127.0.0.2 ...) run in a network namespace of their own, so they never meet
// another test or a real camera. The test process starts itself again, for the current test
// only, in a new user and network namespace with its loopback interface up; the parent passes on
// the child's verdict.
#pragma once
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testsupport/process.h"

namespace testsupport {

// The exit status of a child that could not make its namespaces.
constexpr int kNoNamespaceExit = 77;

// True in the process that runs a test in its private network.
bool inPrivateNetwork();

// Starts this program for one test with extra environment, marked as running in a private
// network; in a new one when newNamespace, else in this process's network. The child inherits
// this test's machine (runtime and registry folders). Its pid, or -1.
pid_t spawnInPrivateNetwork(const std::string& test, const EnvVars& env, bool newNamespace);

enum class Where { Parent, Child, NoNamespace };

// The parent starts the current test again in a network of its own and reports its result; the
// child (already in its own network) runs the test. Use TEST_PRIVATE_NETWORK() at the top of a
// test body.
Where startInPrivateNetwork();

// Moves the coordinator's listener (read when a coordinator is created) to a free port of
// 127.0.0.1, for tests that run outside a private network; returns the port.
int useFreeDiscoveryPort();

// The bytes the TCP ends on `port` have sent that their peers in this network have not read yet:
// what still waits in those ends' send queues and, received, in their peers' receive queues (this
// network namespace's TCP table). Zero once every peer's reader has taken all that was sent, for
// a test that must not act before a program has read what a camera sent.
uint64_t tcpBytesUnreadFrom(int port);

}  // namespace testsupport

#define TEST_PRIVATE_NETWORK()                                                             \
    do {                                                                                   \
        const ::testsupport::Where where_ = ::testsupport::startInPrivateNetwork();        \
        if (where_ == ::testsupport::Where::NoNamespace)                                   \
            GTEST_SKIP() << "user and network namespaces are not available here";         \
        if (where_ == ::testsupport::Where::Parent) return;                                \
    } while (0)
