#include <cstdlib>

#include "TransportTest.hpp"

namespace tavlo::test {
namespace {

TEST(TransportWire, SendsHostAndLengthAndTheBodyUnchanged) {
  RawServer server(answering(answerOK));
  for (const std::size_t size : {0U, 1024U, 1024U * 1024 + 1, 20'000'000U}) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * i >> 8);
    ASSERT_EQ(Client().post(server.url("/verify"), body), "200 ok");
    EXPECT_EQ(server.requests().back().head, "POST /verify HTTP/1.1\r\nHost: 127.0.0.1:" + server.port() +
                                                 "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    EXPECT_TRUE(server.requests().back().body == body) << size;
  }
}

TEST(TransportWire, KeepsCredentialsFragmentsAndCookiesToItself) {
  RawServer server(answering("HTTP/1.1 200 OK\r\nSet-Cookie: a=b\r\nContent-Length: 0\r\n\r\n"));
  Client client;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(client.post("http://name:word@127.0.0.1:" + server.port() + "?a=/b#c", "x"), "200 ");
    EXPECT_EQ(server.requests().back().head,
              "POST /?a=/b HTTP/1.1\r\nHost: 127.0.0.1:" + server.port() + "\r\nContent-Length: 1\r\n\r\n");
  }
  EXPECT_EQ(server.connections(), 1U);
}

TEST(TransportWire, NeverSendsARequestTwice) {
  for (const std::size_t size : {0U, 100U, 3'000'000U}) {
    RawServer server([](RawServer::Connection& connection) {
      connection.read();
      connection.send(answerOK);
      connection.read();
      connection.close();
    });
    Client client;
    EXPECT_EQ(client.post(server.url(), "first"), "200 ok");
    EXPECT_EQ(client.post(server.url(), std::string(size, 'x')), "-1005");
    EXPECT_EQ(server.requests().size(), 2U);
  }
}

TEST(TransportWire, ReplacesAConnectionThatTheServerClosedWhileIdle) {
  std::promise<void> closed;
  RawServer server([&](RawServer::Connection& connection) {
    connection.read();
    connection.send(answerOK);
    connection.close();
    if (server.connections() == 1) closed.set_value();
  });
  Client client;
  EXPECT_EQ(client.post(server.url()), "200 ok");
  closed.get_future().wait();
  EXPECT_EQ(client.post(server.url()), "200 ok");
  EXPECT_EQ(server.connections(), 2U);
}

TEST(TransportWire, UsesTheProxyExceptForThisMachine) {
  RawServer proxy(answering("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nproxy"));
  RawServer server(answering(answerOK));
  setenv("http_proxy", proxy.url().c_str(), 1);
  setenv("no_proxy", "direct.invalid", 1);
  Client client;
  EXPECT_EQ(client.post("http://service.invalid/"), "200 proxy");
  EXPECT_EQ(client.post("http://direct.invalid/"), "-1003");
  EXPECT_EQ(client.post(server.url()), "200 ok");
  unsetenv("http_proxy");
  unsetenv("no_proxy");
}

}  // namespace
}  // namespace tavlo::test
