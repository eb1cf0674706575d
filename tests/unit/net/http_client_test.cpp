/*
 * Runs the HTTP client against a scripted server on a Unix socket and checks both ends: the bytes
 * the server received, and the response or error text handed to the caller. A test builds a
 * UnixServer from a script, gives its path to an HttpClient, sends requests, and may then ask the
 * server which requests and how many connections it saw. Scripts talk to a Peer, so a test decides
 * exactly when a reply arrives, stalls or ends. The connection count is how the keep-alive and
 * redirect tests tell a reused connection from a new one. Tables of replies drive the suites that
 * vary status lines, bodies, heads and redirects.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include "http_test_util.hpp"
#include "unix_server.hpp"

namespace hv::net {
namespace {

using test::answer;
using test::fetch;
using test::get;
using test::Peer;
using test::UnixServer;

// Answers every request on every connection with `reply`, closing the connection after it when
// the reply says so.
UnixServer::Script always(std::string reply) {
  // The reply is captured by copy because the script runs after this function has returned and its
  // parameter is gone.
  return [reply](Peer& peer) {
    while (peer.readRequest()) {
      peer.send(reply);
      // The search is case-sensitive and covers the whole reply, body included. Returning ends the
      // script for this connection, which is what marks the end of a body sent without a length.
      if (reply.find("Connection: close") != std::string::npos) return;
    }
  };
}

// The comparison is of whole messages, so it also fixes the header order: Host, User-Agent,
// Content-Length if there is one, the caller's own headers, then Accept-Encoding.
TEST(HttpClientRequest, SendsTheExactBytes) {
  UnixServer server(always(answer("HTTP/1.1 200 OK", "")));
  HttpClient client(server.path());

  ASSERT_TRUE(fetch(client, get("/quarantine/api/v1/accounts?a=b%20c")));
  ASSERT_TRUE(fetch(client, Request{"PUT",
                                    "http://localhost/quarantine/api/v1/so/42/domain/limit",
                                    {{"Content-Type", "application/json"}},
                                    R"({"limit":100})",
                                    nullptr}));
  // An absent body is sent differently by method: this POST must carry "Content-Length: 0", while
  // the DELETE below must carry no length at all.
  ASSERT_TRUE(fetch(client, Request{"POST", "http://localhost/x", {}, std::nullopt, nullptr}));
  ASSERT_TRUE(fetch(client, Request{"DELETE", "http://localhost", {}, std::nullopt, nullptr}));

  auto requests = server.requests();
  // Stops the test here on a wrong count, since the indexing below would otherwise run past the
  // end.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0],
            "GET /quarantine/api/v1/accounts?a=b%20c HTTP/1.1\r\n"
            "Host: localhost\r\nUser-Agent: hv-cli\r\nAccept-Encoding: gzip\r\n\r\n");
  // The length is counted in bytes of the body: {"limit":100} is 13.
  EXPECT_EQ(requests[1],
            "PUT /quarantine/api/v1/so/42/domain/limit HTTP/1.1\r\n"
            "Host: localhost\r\nUser-Agent: hv-cli\r\nContent-Length: 13\r\n"
            "Content-Type: application/json\r\nAccept-Encoding: gzip\r\n\r\n"
            R"({"limit":100})");
  EXPECT_EQ(requests[2],
            "POST /x HTTP/1.1\r\nHost: localhost\r\nUser-Agent: hv-cli\r\nContent-Length: 0\r\n"
            "Accept-Encoding: gzip\r\n\r\n");
  // The URL ends at the host, so the empty path has to become "/" in the request line.
  EXPECT_EQ(requests[3],
            "DELETE / HTTP/1.1\r\nHost: localhost\r\nUser-Agent: hv-cli\r\n"
            "Accept-Encoding: gzip\r\n\r\n");
}

TEST(HttpClientRequest, RefusesHeadersThatWouldBreakTheMessage) {
  UnixServer server(always(answer("HTTP/1.1 200 OK", "")));
  HttpClient client(server.path());
  // Folds success and failure into one string, so a request that was wrongly accepted shows up as
  // "sent" next to the expected error text.
  auto send = [&](std::string method, Header header) {
    auto response = client.send(Request{method, "http://localhost/", {header}, {}, nullptr});
    return response ? std::string("sent") : response.error().text;
  };
  // Sent as it stands, this value would put a second header line, "Injected: 1", on the wire. The
  // error names the field and leaves the value out.
  EXPECT_EQ(send("GET", {"X-Evil", "a\r\nInjected: 1"}),
            R"(Get "http://localhost/": net/http: invalid header field value for "X-Evil")");
  EXPECT_EQ(send("GET", {"Bad Name", "v"}),
            R"(Get "http://localhost/": net/http: invalid header field name "Bad Name")");
  // The method appears twice in different forms: the prefix keeps the first letter and lowercases
  // the rest ("Ge t"), while the message itself quotes the method as given.
  EXPECT_EQ(send("GE T", {"X", "v"}),
            R"(Ge t "http://localhost/": net/http: invalid method "GE T")");
  // The checks have to come before any byte of a request is written, so the server must have seen
  // none of the three.
  EXPECT_TRUE(server.requests().empty());
}

// The views point at string literals, which live as long as the program, so the table can hold
// them without copies.
struct StatusCase {
  std::string_view line;
  int code;
  std::string_view text;
};

class HttpClientStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(HttpClientStatus, KeepsTheStatusLineAsSent) {
  UnixServer server(always(answer(GetParam().line, "body")));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ((*response)->statusCode(), GetParam().code);
  EXPECT_EQ((*response)->status(), GetParam().text);
  // An error becomes "<error>" here, so a failed read shows as a plain mismatch with the expected
  // body.
  EXPECT_EQ((*response)->readAll().value_or("<error>"), "body");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpClientStatus,
    testing::Values(StatusCase{"HTTP/1.1 404 Not Found", 404, "404 Not Found"},
                    StatusCase{"HTTP/1.1 200 Whatever It Says", 200, "200 Whatever It Says"},
                    StatusCase{"HTTP/1.1 404 ", 404, "404 "},
                    StatusCase{"HTTP/1.1 404", 404, "404"},
                    StatusCase{"HTTP/1.1 500  Two  Spaces ", 500, "500  Two  Spaces "},
                    StatusCase{"HTTP/1.1  201 Created", 201, "201 Created"},
                    StatusCase{"HTTP/1.0 200 OK", 200, "200 OK"},
                    StatusCase{"HTTP/1.1 299 caf\xc3\xa9\x01", 299, "299 caf\xc3\xa9\x01"}));

// The name becomes part of the test's name through test::caseName, so it must be unique in its
// table and use only letters, digits, underscores and spaces.
struct BodyCase {
  std::string name;
  std::string reply;
  std::string expected;
};

class HttpClientBody : public testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBody, ArrivesDecoded) {
  UnixServer server(always(GetParam().reply));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response) << response.error().text;
  // Once the client has decoded the body, the header would describe bytes the caller never sees,
  // so it must be gone. For the rows without an encoding this holds trivially.
  EXPECT_FALSE((*response)->header("Content-Encoding"));
  auto body = (*response)->readAll();
  ASSERT_TRUE(body) << body.error().text;
  EXPECT_EQ(*body, GetParam().expected);
}

// Runs the same table through the streaming call. Where the pieces are cut is left open; only
// their concatenation has to match, with More asking for the next piece each time.
TEST_P(HttpClientBody, ArrivesInPiecesThatMakeTheSameBody) {
  UnixServer server(always(GetParam().reply));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response) << response.error().text;
  std::string body;
  auto read = (*response)->readBody([&](std::string_view piece) -> Result<BodyWant> {
    body.append(piece);
    return BodyWant::More;
  });
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(body, GetParam().expected);
}

// Builds a chunked reply with the parts a parser can trip over: an extension on every size line
// and a trailer field after the last chunk. Each line in headerLines must end in CRLF, because the
// blank line that closes the head is appended right behind it. Chunks must not be empty, since a
// size of 0 ends the body.
std::string chunked(std::string_view statusLine, std::string_view headerLines,
                    std::initializer_list<std::string_view> chunks) {
  std::string out(statusLine);
  out.append("\r\nTransfer-Encoding: chunked\r\n").append(headerLines).append("\r\n");
  for (auto chunk : chunks) {
    char size[32];
    // Chunk sizes are hexadecimal: "hello " gives "6;ext=1". Even a 16-digit size with the
    // extension, CRLF and terminator takes 25 bytes, so the buffer is large enough.
    std::snprintf(size, sizeof size, "%zx;ext=1\r\n", chunk.size());
    out.append(size).append(chunk).append("\r\n");
  }
  return out + "0\r\nTrailer-Field: x\r\n\r\n";
}

// 100015 bytes, nearly all the same letter, so the compressed replies are tiny and expand far
// beyond the size of what was received.
const std::string kText = std::string(100000, 'a') + R"({"json":"text"})";

// Several rows pin edge cases. Two gzip members back to back decode to one joined body, and "GZIP"
// shows that the coding is matched without regard to case. The chunked gzip is cut after 10 bytes,
// the length of gzip's fixed header, so the decoder has to carry its state across chunks. An empty
// body marked as gzip is an empty body, not a bad header. The 100 and 102 answers are skipped
// until the final one comes.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpClientBody,
    testing::Values(
        BodyCase{"plain", answer("HTTP/1.1 200 OK", kText), kText},
        BodyCase{"empty", answer("HTTP/1.1 200 OK", ""), ""},
        BodyCase{"chunked", chunked("HTTP/1.1 200 OK", "", {"hello ", "world"}), "hello world"},
        BodyCase{"gzip", answer("HTTP/1.1 200 OK", test::gzip(kText), "Content-Encoding: gzip\r\n"),
                 kText},
        BodyCase{"gzip two members",
                 answer("HTTP/1.1 200 OK", test::gzip("one ") + test::gzip("two"),
                        "Content-Encoding: GZIP\r\n"),
                 "one two"},
        BodyCase{"deflate",
                 answer("HTTP/1.1 200 OK", test::zlib(kText), "Content-Encoding: deflate\r\n"),
                 kText},
        BodyCase{"gzip chunked",
                 chunked("HTTP/1.1 200 OK", "Content-Encoding: gzip\r\n",
                         {test::gzip(kText).substr(0, 10), test::gzip(kText).substr(10)}),
                 kText},
        BodyCase{"gzip empty", answer("HTTP/1.1 200 OK", "", "Content-Encoding: gzip\r\n"), ""},
        BodyCase{"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + kText, kText},
        BodyCase{"after informational",
                 "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n" +
                     answer("HTTP/1.1 200 OK", "final"),
                 "final"}),
    test::caseName);

// A coding the client does not decode keeps its header, because the caller needs it to make sense
// of the raw bytes.
TEST(HttpClientBody, UnknownEncodingIsPassedOnUntouched) {
  UnixServer server(always(answer("HTTP/1.1 200 OK", "raw", "Content-Encoding: br\r\n")));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response);
  EXPECT_EQ((*response)->header("content-encoding"), "br");
  EXPECT_EQ((*response)->readAll().value_or("<error>"), "raw");
}

// A second close must do no harm, and a read afterwards must fail rather than pass for an empty
// body.
TEST(HttpClientBody, ReadAfterCloseFails) {
  UnixServer server(always(answer("HTTP/1.1 200 OK", "body")));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response);
  (*response)->close();
  (*response)->close();
  auto body = (*response)->readAll();
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().text, "http: read on closed response body");
}

// The body announces far more than is sent, so reading to its end would wait for the time limit.
UnixServer::Script startsABodyAndStalls() {
  // After the five bytes the connection is held open until the client closes it, so the client
  // sees neither more data nor an end of stream.
  return [](Peer& peer) {
    if (!peer.readRequest()) return;
    peer.send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nfirst");
    peer.waitForClose();
  };
}

TEST(HttpClientBody, ReadingStopsAsSoonAsTheSinkHasEnough) {
  UnixServer server(startsABodyAndStalls());
  // The limit bounds a failing run: a client that went on reading after the sink had enough would
  // get a timeout error after five seconds instead of success.
  HttpClient client(server.path(), std::chrono::seconds(5));
  auto response = client.send(get("/"));
  ASSERT_TRUE(response);
  std::string seen;
  auto read = (*response)->readBody([&](std::string_view piece) -> Result<BodyWant> {
    seen.append(piece);
    // Nothing ends the reading as a success, even though 999995 announced bytes are still
    // outstanding.
    return BodyWant::Nothing;
  });
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(seen, "first");
}

// The sink's own error must come back unchanged, with no prefix added, and the response counts as
// closed from then on.
TEST(HttpClientBody, TheSinksFailureEndsTheReading) {
  UnixServer server(startsABodyAndStalls());
  HttpClient client(server.path(), std::chrono::seconds(5));
  auto response = client.send(get("/"));
  ASSERT_TRUE(response);
  auto read = (*response)->readBody(
      [](std::string_view) -> Result<BodyWant> { return fail("not wanted"); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text, "not wanted");
  auto again = (*response)->readAll();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text, "http: read on closed response body");
}

// Fields keep their order and the case of their names, repeated names stay separate entries, and
// the blanks around a value are dropped, so "  2 " reads as "2".
TEST(HttpClientBody, HeadersKeepTheirNamesAndValues) {
  UnixServer server(
      always(answer("HTTP/1.1 200 OK", "", "x-One: 1\r\nX-Two:  2 \r\nX-One: 3\r\n")));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& h : (*response)->headers()) seen.emplace_back(h.name, h.value);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"Content-Length", "0"}, {"x-One", "1"}, {"X-Two", "2"}, {"X-One", "3"}}));
  // Lookup ignores case and returns the first match, here the "1" of x-One and not the later "3".
  EXPECT_EQ((*response)->header("X-ONE"), "1");
  EXPECT_FALSE((*response)->header("X-Three"));
}

struct HeadCase {
  std::string name;
  std::string reply;
  std::string field;  // the value of X-Field the answer carries
};

class HttpClientHead : public testing::TestWithParam<HeadCase> {};

// Heads that strict parsers refuse but that servers send and common clients read.
TEST_P(HttpClientHead, IsReadAsTheServerMeantIt) {
  UnixServer server(always(GetParam().reply));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response) << response.error().text;
  EXPECT_EQ((*response)->status(), "200 OK");
  EXPECT_EQ((*response)->header("X-Field"), GetParam().field);
  EXPECT_EQ((*response)->readAll().value_or("<error>"), "body");
  // The answer ended where it said, so the connection serves the next request.
  EXPECT_EQ(fetch(client, get("/")).value_or("<error>"), "body");
  EXPECT_EQ(server.connections(), 1);
}

const std::string kLargeValue(1024 * 1024, 'v');

// In a folded field each line break, together with the blanks around it, becomes one space: "one
// ", " \t two" and "\tthree" join to "one two three". The long rows hold the client to no limit
// below one mebibyte for a single line and two for a folded value. Line ends may be CRLF, bare LF
// or a mix within one head.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpClientHead,
    testing::Values(
        HeadCase{"bare LF", "HTTP/1.1 200 OK\nContent-Length: 4\nX-Field: a b\n\nbody", "a b"},
        HeadCase{"mixed line ends", "HTTP/1.1 200 OK\r\nContent-Length: 4\nX-Field: a\r\n\nbody",
                 "a"},
        HeadCase{"carriage return ends the head",
                 "HTTP/1.1 200 OK\nContent-Length: 4\nX-Field: a\n\r\nbody", "a"},
        HeadCase{"one field of a mebibyte",
                 answer("HTTP/1.1 200 OK", "body", "X-Field: " + kLargeValue + "\r\n"),
                 kLargeValue},
        HeadCase{"folded field",
                 answer("HTTP/1.1 200 OK", "body", "X-Field: one \r\n \t two\r\n\tthree\r\n"),
                 "one two three"},
        HeadCase{"long folded field",
                 answer("HTTP/1.1 200 OK", "body",
                        "X-Field: " + kLargeValue + "\n " + kLargeValue + "\n"),
                 kLargeValue + " " + kLargeValue}),
    test::caseName);

// Reuse depends on the first body having been read to its end, which fetch does.
TEST(HttpClientKeepAlive, SecondRequestReusesTheConnection) {
  UnixServer server(always(answer("HTTP/1.1 200 OK", "x")));
  HttpClient client(server.path());
  ASSERT_TRUE(fetch(client, get("/one")));
  ASSERT_TRUE(fetch(client, get("/two")));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClientKeepAlive, NewConnectionWhenTheOldOneCannotServe) {
  struct Case {
    std::string name;
    UnixServer::Script script;
    bool readBody;
  };
  // In the HTTP/1.0 and unread-body rows the server would gladly go on serving the connection, so
  // the client itself must decide to drop it.
  std::vector<Case> cases = {
      {"server asked to close", always(answer("HTTP/1.1 200 OK", "x", "Connection: close\r\n")),
       true},
      {"HTTP/1.0 answer", always(answer("HTTP/1.0 200 OK", "x")), true},
      {"body left unread", always(answer("HTTP/1.1 200 OK", "x")), false},
      {"server closed the idle connection",
       [](Peer& peer) {
         // Answers once and returns without announcing a close. The client learns that the
         // connection is gone only when it tries to use it again, and must then get the second
         // request through on a new one.
         if (peer.readRequest()) peer.send(answer("HTTP/1.1 200 OK", "x"));
       },
       true},
  };
  for (auto& c : cases) {
    UnixServer server(c.script);
    HttpClient client(server.path());
    auto first = client.send(get("/one"));
    ASSERT_TRUE(first) << c.name;
    if (c.readBody) {
      ASSERT_TRUE((*first)->readAll()) << c.name;
    }
    (*first)->close();
    auto second = fetch(client, get("/two"));
    ASSERT_TRUE(second) << c.name << ": " << second.error().text;
    EXPECT_EQ(*second, "x") << c.name;
    // Two means that the old connection was given up and that exactly one new one was opened in
    // its place.
    EXPECT_EQ(server.connections(), 2) << c.name;
  }
}

TEST(HttpClientKeepAlive, BodylessAnswerFreesTheConnectionWithoutReading) {
  UnixServer server(always(answer("HTTP/1.1 200 OK", "")));
  HttpClient client(server.path());
  // The response is a temporary, destroyed at the end of this statement. With a length of 0
  // nothing is left on the wire, so the connection can be used again, unlike the unread one-byte
  // body in the test above.
  ASSERT_TRUE(client.send(get("/one")));  // dropped unread
  ASSERT_TRUE(fetch(client, get("/two")));
  EXPECT_EQ(server.connections(), 1);
}

// Answers requests for a target containing "final" with 200, every other with a redirect.
UnixServer::Script redirecting(std::string firstStatus, std::string location) {
  return [=](Peer& peer) {
    while (auto request = peer.readRequest()) {
      // Only the request line, up to the first carriage return, is searched, so a header that
      // contains "final" cannot end the redirects.
      if (request->substr(0, request->find('\r')).find("final") != std::string::npos) {
        peer.send(answer("HTTP/1.1 200 OK", "final"));
      } else {
        peer.send(answer("HTTP/1.1 " + firstStatus, "moved", "Location: " + location + "\r\n"));
      }
    }
  };
}

struct RedirectCase {
  std::string name;
  std::string status;
  std::string location;
  Request request;
  std::string followUp;  // the second request as the server received it
};

class HttpClientRedirect : public testing::TestWithParam<RedirectCase> {};

// The second request is compared byte for byte, which covers the method, the resolved target, the
// Host and the headers carried over in one check.
TEST_P(HttpClientRedirect, FollowsLikeAStandardClient) {
  UnixServer server(redirecting(GetParam().status, GetParam().location));
  HttpClient client(server.path());
  auto body = fetch(client, GetParam().request);
  ASSERT_TRUE(body) << body.error().text;
  // The script sends the same body whatever the method, so after a HEAD the client has to ignore
  // those bytes.
  EXPECT_EQ(*body, GetParam().request.method == "HEAD" ? "" : "final");  // no body after a HEAD
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1], GetParam().followUp);
  // The script keeps the first connection open after a redirect, so a count of two shows that the
  // client chose a new one.
  EXPECT_EQ(server.connections(), 2) << "the redirect was followed on the first connection";
}

// Relative targets resolve against the directory of the request's path: "../final" from /a/b/start
// gives /a/final, and "final" from /a/start gives the same. A foreign host changes only the Host
// header, as the client still dials its own socket, and "/x/../final" is reduced to "/final"
// before it is sent.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpClientRedirect,
    testing::Values(
        RedirectCase{"see other", "303 See Other", "/final?x=1", get("/start"),
                     "GET /final?x=1 HTTP/1.1\r\nHost: localhost\r\nUser-Agent: hv-cli\r\n"
                     "Accept-Encoding: gzip\r\n\r\n"},
        RedirectCase{"temporary keeps the headers",
                     "307 Temporary Redirect",
                     "final",
                     {"GET", "http://localhost/a/start", {{"X-Asked", "1"}}, std::nullopt, {}},
                     "GET /a/final HTTP/1.1\r\nHost: localhost\r\nUser-Agent: hv-cli\r\n"
                     "X-Asked: 1\r\nAccept-Encoding: gzip\r\n\r\n"},
        RedirectCase{"permanent goes to a relative target", "308 Permanent Redirect", "../final",
                     get("/a/b/start"),
                     "GET /a/final HTTP/1.1\r\nHost: localhost\r\nUser-Agent: hv-cli\r\n"
                     "Accept-Encoding: gzip\r\n\r\n"},
        RedirectCase{"found goes to the same socket whatever the host", "302 Found",
                     "http://elsewhere.example/x/../final", get("/r"),
                     "GET /final HTTP/1.1\r\nHost: elsewhere.example\r\nUser-Agent: hv-cli\r\n"
                     "Accept-Encoding: gzip\r\n\r\n"},
        RedirectCase{"moved keeps a HEAD",
                     "301 Moved Permanently",
                     "/final",
                     {"HEAD", "http://localhost/r", {}, std::nullopt, {}},
                     "HEAD /final HTTP/1.1\r\nHost: localhost\r\nUser-Agent: hv-cli\r\n"
                     "Accept-Encoding: gzip\r\n\r\n"}),
    test::caseName);

// A write is acted on where it was sent or not at all: a redirect answering it is an error of its
// own kind, and nothing more is sent.
TEST(HttpClientRedirect, OfAWriteIsAnErrorNotFollowed) {
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::string status;
    std::string location;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"PUT", "[1]", "302 Found", "/maintenance",
       R"(Put "http://localhost/w": the service answered 302 Found with Location "/maintenance" )"
       "to a PUT; not followed"},
      {"PUT", "[1]", "307 Temporary Redirect", "http://localhost/accounts/globex/emails",
       R"(Put "http://localhost/w": the service answered 307 Temporary Redirect with Location )"
       R"("http://localhost/accounts/globex/emails" to a PUT; not followed)"},
      {"POST", "[]", "303 See Other", "/final",
       R"(Post "http://localhost/w": the service answered 303 See Other with Location "/final" )"
       "to a POST; not followed"},
      {"DELETE", std::nullopt, "308 Permanent Redirect", "/x\u202e",
       R"(Delete "http://localhost/w": the service answered 308 Permanent Redirect with Location )"
       R"("/x\u202e" to a DELETE; not followed)"},
      {"POST", "[]", "301 Moved Permanently", "final",
       R"(Post "http://localhost/w": the service answered 301 Moved Permanently with Location )"
       R"("final" to a POST; not followed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.status);
    UnixServer server(redirecting(c.status, c.location));
    HttpClient client(server.path());
    auto response = client.send({c.method, "http://localhost/w", {}, c.body, {}});
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().text, c.expected);
    // The kind lets a caller tell this case from other failures without parsing the text.
    EXPECT_EQ(response.error().kind, ErrorKind::kRedirectedWrite);
    // A followed redirect would show up here as a second request.
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

TEST(HttpClientRedirectLimit, StopsAfterTenRedirects) {
  // "/again" does not contain "final", so the script redirects every request without end.
  UnixServer server(redirecting("301 Moved Permanently", "/again"));
  HttpClient client(server.path());
  auto response = client.send(get("/start"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text, R"(Get "http://localhost/again": stopped after 10 redirects)");
  // The first request and ten followed redirects make 11. The redirect in the eleventh answer is
  // the one refused, and the error names its target.
  EXPECT_EQ(server.requests().size(), 11u);
}

// With nowhere to go, a redirect status is handed to the caller like any other answer instead of
// becoming an error.
TEST(HttpClientRedirectLimit, RedirectWithoutLocationIsTheAnswer) {
  UnixServer server(always(answer("HTTP/1.1 302 Found", "no location")));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_TRUE(response);
  EXPECT_EQ((*response)->status(), "302 Found");
}

// The error names the redirect's target, not the URL first asked for. The target contains "final",
// so a client that ignored the scheme and sent the request anyway would get a 200 and fail the
// test.
TEST(HttpClientRedirectLimit, UnusableLocationIsAnError) {
  UnixServer server(redirecting("302 Found", "https://localhost/final"));
  HttpClient client(server.path());
  auto response = client.send(get("/"));
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().text,
            R"(Get "https://localhost/final": unsupported protocol scheme "https")");
}

}  // namespace
}  // namespace hv::net
