/*
 * Runs a real web view on a loopback port, talks to it over plain TCP sockets and checks the raw
 * bytes of its HTTP answers. Boards go into a SiteHub, the view picks them up on its own thread,
 * and the tests read them back as text, JSON or an event stream. Since that hand-over is
 * asynchronous, a test first shows a board and waits until its version is served; later changes go
 * straight to the hub and are awaited on an open stream. Reads and polling loops end at
 * steady-clock deadlines. The last tests need no running view: they check how the address setting
 * and the token file are read.
 */
#include "site/web/web_view.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/platform.hpp"
#include "site/site_settings.hpp"
#include "site/web/board_text.hpp"
#include "site/web/web_page.hpp"

namespace vex {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Fractional milliseconds on the steady clock, so a change of the wall clock cannot stretch or
// shorten a deadline.
double msSince(Steady::time_point t) { return std::chrono::duration<double, std::milli>(Steady::now() - t).count(); }

// Gives a connected blocking socket that the caller must close, or -1 when the connection is
// refused.
int connectTo(int port, int rcvbuf = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Must come before connect(): TCP settles its window scaling in the handshake. Zero keeps the
    // system's own buffer size.
    if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives up silently when the peer has gone; the caller sees that in what it reads afterwards.
void sendAll(int fd, const std::string& s) {
    for (size_t done = 0; done < s.size();) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the whole test
        // program.
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Reads until `until` is in what came, the peer closes, or `ms` pass. `closed` tells which.
std::string readFor(int fd, double ms, const std::string& until = {}, bool* closed = nullptr) {
    std::string got;
    const auto start = Steady::now();
    if (closed) *closed = false;
    while (msSince(start) < ms) {
        pollfd p{fd, POLLIN, 0};
        // Polling in slices of 20 ms lets the loop look at its deadline again, so a silent peer
        // overruns `ms` by about one slice at most.
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[65536];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is an orderly close and a negative result a reset; both count as closed.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
        // The search covers everything received so far, so a marker split over two reads is still
        // found. Bytes that came after the marker in the same read are returned too. With an empty
        // `until` only the close or the deadline ends the read.
        if (!until.empty() && got.find(until) != std::string::npos) break;
    }
    return got;
}

// One whole request and its whole answer (the view closes every connection after one answer).
std::string request(int port, const std::string& method, const std::string& target,
                    const std::string& extraHeaders = {}) {
    int fd = connectTo(port);
    if (fd < 0) return {};
    // Each line in `extraHeaders` must bring its own CRLF; the last CRLF here is the blank line
    // that ends the head.
    sendAll(fd, method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + extraHeaders + "\r\n");
    // No marker is given, so this returns at the view's close. On an answer that stays open, such
    // as an accepted event stream, it would use up the full 5 s; the stream tests therefore use
    // connectTo and readFor themselves.
    std::string got = readFor(fd, 5000);
    ::close(fd);
    return got;
}

// Zero stands for no answer or one that is not HTTP/1.1. The prefix is 9 characters long, so
// "HTTP/1.1 404 Not Found" gives the three characters from index 9, 404.
int statusOf(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
    return std::stoi(answer.substr(9, 3));
}

std::string headerOf(const std::string& answer, const std::string& name) {
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    const std::string key = "\r\n" + name + ": ";
    const auto at = head.find(key);
    if (at == std::string::npos) return "<none>";
    const auto from = at + key.size();
    // For the last header no CRLF follows within `head`; the length is then larger than what is
    // left, and substr stops at the end.
    return head.substr(from, head.find("\r\n", from) - from);
}

// A chunked answer keeps its chunk sizes in the returned text.
std::string bodyOf(const std::string& answer) {
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

// Fills the top row with one byte per cell and drops what goes past column 80. Text outside ASCII
// has to go through cp() first, or each UTF-8 byte would take a cell of its own.
BoardView boardWithText(const std::string& text, uint8_t attr = 0x07) {
    BoardView b;
    for (size_t i = 0; i < text.size() && i < 80; ++i) b.cells[0][i] = Cell{static_cast<uint8_t>(text[i]), attr};
    return b;
}

// The hub is declared before the view, so it is destroyed after it: the view was started on this
// hub and must not outlive it.
struct Running {
    SiteHub hub;
    std::unique_ptr<WebView> view;
    // The deadlines as the panel has them, or shorter for a test that waits for a cut.
    explicit Running(const std::string& token = {}, int ioTimeoutMs = 3000, int headDeadlineMs = 5000) {
        // Port 0 lets the system pick a free port, which port() then reports, so tests running
        // side by side do not collide.
        auto started = WebView::start(hub, WebSettings{"127.0.0.1", 0, token, ioTimeoutMs, headDeadlineMs});
        EXPECT_TRUE(started) << started.error();
        if (started) view = *std::move(started);
    }
    int port() const { return view->port(); }
    void show(const BoardView& b) {
        hub.board(b);
        // The view's own thread picks it up; the texts answer from what it holds.
        const auto start = Steady::now();
        // The comma after the number keeps version 1 from matching version 12. No token is sent,
        // so this suits a view started without one. After 2 s it returns without a failure of its
        // own, leaving the test's later checks to fail.
        while (msSince(start) < 2000 && bodyOf(request(port(), "GET", "/board.json")).find(
                                             "\"version\":" + std::to_string(hub.latest().version) + ",") ==
                                            std::string::npos)
            std::this_thread::sleep_for(5ms);
    }
};

TEST(WebView, EveryPathAndMethodAnswersAsARead_onlyViewDoes) {
    Running r;
    // A refused method outranks an unknown path: POST /nowhere expects 405, not 404.
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* type;  // start of Content-Type, or "" when none is checked
    } cases[] = {
        {"GET", "/", 200, "text/html"},          {"HEAD", "/", 200, "text/html"},
        {"GET", "/board.txt", 200, "text/plain"}, {"HEAD", "/board.txt", 200, "text/plain"},
        {"GET", "/board.json", 200, "application/json"}, {"HEAD", "/board.json", 200, "application/json"},
        {"HEAD", "/events", 200, "text/event-stream"},
        {"GET", "/index.html", 404, "text/plain"}, {"GET", "/board.txt/", 404, ""}, {"GET", "/../etc/passwd", 404, ""},
        {"POST", "/", 405, "text/plain"},         {"PUT", "/board.json", 405, ""},
        {"DELETE", "/events", 405, ""},           {"PATCH", "/", 405, ""},
        {"OPTIONS", "/", 405, ""},                {"POST", "/nowhere", 405, ""},
        {"PROPFIND", "/", 400, ""},  // a method the HTTP library does not know never reaches the view
    };
    for (const auto& c : cases) {
        const std::string answer = request(r.port(), c.method, c.path);
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        // Asked of every answer, refusals and the library's own 400 included, so that no cache
        // keeps an old board.
        EXPECT_EQ(headerOf(answer, "Cache-Control"), "no-store");
        if (*c.type) {
            EXPECT_EQ(headerOf(answer, "Content-Type").rfind(c.type, 0), 0u) << headerOf(answer, "Content-Type");
        }
        if (c.status == 405) {
            EXPECT_EQ(headerOf(answer, "Allow"), "GET, HEAD");
        }
        if (std::string(c.method) == "HEAD") {
            EXPECT_EQ(bodyOf(answer), "");
        }
    }
    // A body sent with a refused method changes nothing and is not waited for.
    const std::string post = request(r.port(), "POST", "/board.json", "Content-Length: 5\r\n");
    // The five announced bytes are never sent, so the 405 has to come from the head alone.
    EXPECT_EQ(statusOf(post), 405);
    // A HEAD of /events held no viewer's place.
    EXPECT_EQ(r.view->viewers(), 0);
}

TEST(WebView, ThePageAllowsOnlyItsOwnScriptAndStyle) {
    Running r;
    const std::string answer = request(r.port(), "GET", "/");
    const std::string csp = headerOf(answer, "Content-Security-Policy");
    // With 'none' as the default, whatever the policy does not list is blocked; the script is
    // admitted by its hash, and connect-src lets the page open its event stream.
    EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("script-src 'sha256-"), std::string::npos) << csp;
    EXPECT_NE(csp.find("connect-src 'self'"), std::string::npos) << csp;
    // Catches both 'unsafe-inline' and 'unsafe-eval', either of which would loosen the policy.
    EXPECT_EQ(csp.find("unsafe"), std::string::npos) << csp;
    const std::string html = bodyOf(answer);
    EXPECT_EQ(html, web::page().html);
    // A plain text search: any of these strings fails the test, even in a comment of the page.
    for (const char* outside : {"src=", "href=", "http:", "https:", "@import", "url("})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    EXPECT_NE(html.find("/events"), std::string::npos);
}

TEST(WebView, TextAndJsonShowTheLatestBoardWithPointsAndLineFaults) {
    Running r;
    BoardView b = boardWithText(cp("ALARM ░▒▓ █"), 0x8C);
    // The last cell of the 25 by 80 screen, to show that no row or column is cut off.
    b.cells[24][79] = Cell{'Z', 0x1E};
    // Index 2 appears as point 3 in the JSON, which counts from 1. The quotes and the backslash in
    // the legend must come out escaped.
    b.points[2] = PointView{true, 2, "AL", cp("Back \"Door\"\\")};
    b.lineFault = {false, true};
    b.monitoring = true;
    r.show(b);
    const std::string text = bodyOf(request(r.port(), "GET", "/board.txt"));
    std::vector<std::string> lines;
    // Only text ended by a newline counts as a line, so 25 lines means the last row has its
    // newline too.
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 25u);
    // 11 characters and 69 blanks make the full 80 columns: trailing blanks are kept.
    EXPECT_EQ(lines[0], "ALARM ░▒▓ █" + std::string(69, ' '));
    EXPECT_EQ(lines[24], std::string(79, ' ') + "Z");
    const std::string json = bodyOf(request(r.port(), "GET", "/board.json"));
    EXPECT_NE(json.find("{\"point\":3,\"input\":true,\"code\":\"AL\",\"light\":2,\"legend\":\"Back \\\"Door\\\"\\\\\"}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"lineFault\":{\"A\":false,\"B\":true}"), std::string::npos);
    EXPECT_NE(json.find("\"monitoring\":true"), std::string::npos);
    // 0x8C is 140 in decimal; the attributes are sent as decimal numbers.
    EXPECT_NE(json.find("\"attrs\":[140,140,"), std::string::npos);
}

TEST(WebView, TheTokenIsAskedForEverywhereAndNeverEchoed) {
    const std::string token = "s3cret-Token_0123";
    Running r(token);
    struct Case {
        std::string target, headers;
        int status;
    } cases[] = {
        {"/board.txt", "", 401},
        {"/board.txt", "Authorization: Bearer " + token + "\r\n", 200},
        {"/board.txt", "Authorization: Bearer " + token + "x\r\n", 401},
        {"/board.txt", "Authorization: Bearer " + token.substr(0, 5) + "\r\n", 401},
        {"/board.txt", "Authorization: Bearer \r\n", 401},
        {"/board.txt", "Authorization: Basic " + token + "\r\n", 401},
        // The scheme's name in any letter case, with any number of spaces after it.
        {"/board.txt", "Authorization: bearer " + token + "\r\n", 200},
        {"/board.txt", "Authorization: BEARER   " + token + "\r\n", 200},
        {"/board.txt", "Authorization: bearer" + token + "\r\n", 401},
        {"/board.txt", "Authorization: bearer   \r\n", 401},
        {"/", "", 401},
        {"/?token=" + token, "", 200},
        {"/?token=wrong", "", 401},
        {"/events?token=wrong", "", 401},
        {"/board.json?token=" + token, "", 200},
        {"/nowhere?token=" + token, "", 404},
        {"/nowhere", "", 401},  // nothing, not even which paths exist, without the token
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target + " " + c.headers);
        const std::string answer = request(r.port(), "GET", c.target, c.headers);
        EXPECT_EQ(statusOf(answer), c.status);
        // Holds for accepted and refused requests alike, also when the token came in the target.
        EXPECT_EQ(bodyOf(answer).find(token), std::string::npos);
        if (c.status == 401) {
            EXPECT_NE(headerOf(answer, "WWW-Authenticate"), "<none>");
        }
    }
    // The accepted stream is tested apart from the table because it stays open, and request()
    // would wait for its close.
    int fd = connectTo(r.port());
    sendAll(fd, "GET /events?token=" + token + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(readFor(fd, 3000, "event: ").find("text/event-stream"), std::string::npos);
    ::close(fd);
}

TEST(WebView, SecretsCompareByContentOnly) {
    EXPECT_TRUE(web::sameSecret("abcdefgh", "abcdefgh"));
    using namespace std::string_view_literals;
    // Covers an empty value, one character short, one too many, a difference in the last and in
    // the first place, and an added NUL byte. The sv suffix keeps that NUL in the length; a plain
    // C string would end before it and compare equal.
    for (std::string_view other : {""sv, "abcdefg"sv, "abcdefghi"sv, "abcdefgH"sv, "bbcdefgh"sv, "abcdefgh\0"sv})
        EXPECT_FALSE(web::sameSecret(other, "abcdefgh")) << other.size();
}

TEST(WebView, EventsGiveTheWholeScreenThenOnlyTheCellsThatChanged) {
    Running r;
    r.show(boardWithText("HELLO"));
    int fd = connectTo(r.port());
    sendAll(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    // A blank line ends an event, so this marker waits for one that is complete.
    std::string got = readFor(fd, 3000, "]}\n\n");
    ASSERT_NE(got.find("event: full"), std::string::npos) << got;
    // HELLO and 75 blanks: the full event carries rows at their whole width of 80.
    EXPECT_NE(got.find("\"HELLO" + std::string(75, ' ') + "\""), std::string::npos);
    BoardView next = boardWithText("HELPO");
    // Its index is 10*80+40 = 840 and its attribute 0x8C = 140. In the top row only the second L,
    // index 3, changed, and its attribute is still 7.
    next.cells[10][40] = Cell{0xDB, 0x8C};
    r.hub.board(next);
    got = readFor(fd, 3000, "]}\n\n");
    const auto at = got.find("event: cells");
    ASSERT_NE(at, std::string::npos) << got;
    // Column 4 of row 1 and column 41 of row 11: index y*80+x from 0.
    EXPECT_NE(got.find("\"c\":[[3,\"P\",7],[840,\"█\",140]]"), std::string::npos) << got;
    ::close(fd);
}

// An HTTP/1.0 client cannot read chunks: its stream comes as it is, ended by the close; a 1.1
// client's comes in chunks.
TEST(WebView, EventsForAnHttp10ClientAreNotChunked) {
    Running r;
    r.show(boardWithText("HELLO"));
    for (const char* version : {"HTTP/1.0", "HTTP/1.1"}) {
        SCOPED_TRACE(version);
        int fd = connectTo(r.port());
        sendAll(fd, std::string("GET /events ") + version + "\r\nHost: x\r\n\r\n");
        const std::string got = readFor(fd, 3000, "]}\n\n");
        ::close(fd);
        // statusOf takes only an HTTP/1.1 status line, so the 1.0 client's answer is expected to
        // carry one as well.
        ASSERT_EQ(statusOf(got), 200) << got;
        const bool old = std::string(version) == "HTTP/1.0";
        EXPECT_EQ(headerOf(got, "Transfer-Encoding"), old ? "<none>" : "chunked");
        // Unchunked, the body starts with the stream itself, not with a chunk's size.
        const std::string body = bodyOf(got);
        EXPECT_EQ(body.rfind("retry: ", 0) == 0, old) << body.substr(0, 40);
        EXPECT_NE(body.find("event: full"), std::string::npos);
    }
}

TEST(WebView, SixteenViewersAndTheSeventeenthIsTurnedAway) {
    Running r;
    r.show(boardWithText("X"));
    std::vector<int> viewers;
    for (int i = 0; i < WebView::kMaxViewers; ++i) {
        int fd = connectTo(r.port());
        sendAll(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        // Waiting for the first event makes sure this viewer has its place before the next one
        // asks.
        ASSERT_NE(readFor(fd, 3000, "event: full").find("event: full"), std::string::npos) << "viewer " << i + 1;
        viewers.push_back(fd);
    }
    EXPECT_EQ(r.view->viewers(), WebView::kMaxViewers);
    // A refusal closes the connection, so request() can be used here although the path is a
    // stream.
    const std::string refused = request(r.port(), "GET", "/events");
    EXPECT_EQ(statusOf(refused), 503) << refused;
    EXPECT_NE(headerOf(refused, "Retry-After"), "<none>");
    // The page and the texts are still served beside sixteen viewers.
    EXPECT_EQ(statusOf(request(r.port(), "GET", "/board.txt")), 200);
    ::close(viewers.back());
    viewers.pop_back();
    const auto start = Steady::now();
    while (r.view->viewers() >= WebView::kMaxViewers && msSince(start) < 5000) {
        // The elapsed time as text makes the boards differ from each other, so there is a change
        // to write on each pass.
        r.hub.board(boardWithText(std::to_string(msSince(start))));  // a write finds the closed viewer
        std::this_thread::sleep_for(20ms);
    }
    int fd = connectTo(r.port());
    sendAll(fd, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    // The place given up by the closed viewer must be free for a new one.
    EXPECT_NE(readFor(fd, 3000, "event: full").find("200 OK"), std::string::npos);
    ::close(fd);
    for (int v : viewers) ::close(v);
}

TEST(WebView, AViewerThatNeverReadsIsCutAndNoOneElseWaits) {
    Running r({}, 300);  // cut once its socket has been full for 0.3 s
    r.show(boardWithText("start"));
    // A small receive buffer on a socket that is never read makes the view's writes stall early.
    int stuck = connectTo(r.port(), 4096);
    sendAll(stuck, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    int reading = connectTo(r.port());
    sendAll(reading, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    readFor(reading, 2000, "event: full");
    // Whole-screen changes fill the stuck viewer's buffers quickly.
    double slowestHandOverMs = 0;
    std::string seen;
    const auto start = Steady::now();
    // Letter and colour change on every pass, so all 2000 cells differ from the board before and
    // each update is as large as it can be.
    for (int i = 0; r.view->droppedViewers() == 0 && msSince(start) < 15000; ++i) {
        BoardView b;
        for (auto& row : b.cells)
            for (auto& c : row) c = Cell{static_cast<uint8_t>('A' + i % 26), static_cast<uint8_t>(i % 2 ? 0x1F : 0x4E)};
        // Times only the hand-over to the hub: the thread that gives the board must not wait for a
        // viewer's socket.
        const auto t = Steady::now();
        r.hub.board(b);
        slowestHandOverMs = std::max(slowestHandOverMs, msSince(t));
        // Drains the second viewer on each pass, otherwise it would fill up and be cut as well.
        seen += readFor(reading, 10);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(r.view->droppedViewers(), 1u);
    EXPECT_LT(slowestHandOverMs, 100.0);  // against seconds of a blocked write
    // The reading viewer kept getting boards all along, and still does.
    EXPECT_GT(std::count(seen.begin(), seen.end(), '\n'), 20);
    BoardView last = boardWithText("after the cut");
    r.hub.board(last);
    EXPECT_NE(readFor(reading, 3000, "after the cut").find("after the cut"), std::string::npos);
    ::close(stuck);
    ::close(reading);
}

TEST(WebView, ASlowLorisIsCutAndOthersAreServedMeanwhile) {
    Running r({}, 3000, 1000);  // a head has 1 s to come whole
    int loris = connectTo(r.port());
    // There is no blank line in this text, not even where the sending wraps round to its start, so
    // the head never becomes complete.
    const std::string head = "GET /board.txt HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(200, 'a');
    const auto start = Steady::now();
    bool closed = false;
    size_t sent = 0;
    while (!closed && msSince(start) < 12000) {
        if (::send(loris, head.data() + (sent % head.size()), 1, MSG_NOSIGNAL) != 1) break;
        ++sent;
        // Sets the pace at about one byte per 40 ms and notices the close. Because bytes keep
        // coming, a timeout on silence would not fire; only a deadline for the whole head can end
        // this.
        readFor(loris, 40, {}, &closed);
        // Three bytes in, the slow connection is still open, so this request is served beside it.
        if (sent == 3) {
            const auto t = Steady::now();
            EXPECT_EQ(statusOf(request(r.port(), "GET", "/board.txt")), 200);
            EXPECT_LT(msSince(t), 1000.0);
        }
    }
    const double cutAfterMs = msSince(start);
    // The loop also ends on a failed send, before a close was read; a second failing send then
    // confirms that the connection is gone.
    EXPECT_TRUE(closed || ::send(loris, "x", 1, MSG_NOSIGNAL) < 0);
    EXPECT_GT(cutAfterMs, 900.0);    // not before its deadline,
    EXPECT_LT(cutAfterMs, 11000.0);  // and not left to stand: 200 bytes came by then
    ::close(loris);
}

TEST(WebView, AFloodOfIdleConnectionsIsBoundedAndTheViewRecovers) {
    Running r;
    std::vector<int> idle;
    for (int i = 0; i < 200; ++i)
        if (int fd = connectTo(r.port()); fd >= 0) idle.push_back(fd);
    // Past the bound they are closed at once, not kept.
    int closedAtOnce = 0;
    for (int fd : idle) {
        bool closed = false;
        // One short poll is enough, as a connection turned away has been closed by then; one that
        // is kept stays silent and leaves `closed` false.
        readFor(fd, 5, {}, &closed);
        closedAtOnce += closed;
    }
    // More than 100 closed out of 200 means that fewer than 100 were held.
    EXPECT_GT(closedAtOnce, 100);
    for (int fd : idle) ::close(fd);
    // The view needs time to notice the closes, so any answer but 200 just means trying again
    // until 8 s have passed.
    const auto start = Steady::now();
    int status = 0;
    while (status != 200 && msSince(start) < 8000) status = statusOf(request(r.port(), "GET", "/board.txt"));
    EXPECT_EQ(status, 200);
}

TEST(WebView, StopsAtOnceWithViewersAndHalfRequestsOpen) {
    auto r = std::make_unique<Running>();
    r->show(boardWithText("X"));
    int viewer = connectTo(r->port());
    sendAll(viewer, "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    readFor(viewer, 2000, "event: full");
    int half = connectTo(r->port());
    // A request line with no blank line after it: the view is left waiting for the rest of the
    // head.
    sendAll(half, "GET / HTTP/1.1\r\n");
    // Gives the view time to accept the half request, so that the stop meets it in progress.
    std::this_thread::sleep_for(50ms);
    const auto t = Steady::now();
    // Destroys the view while the hub still exists. The limit of 1 s is below the 3 s and 5 s
    // deadlines in force, so stopping may not sit them out.
    r->view.reset();
    EXPECT_LT(msSince(t), 1000.0);
    bool closed = false;
    // The marker is a byte not expected in the stream, so the read goes on to the close.
    readFor(viewer, 1000, "\x01", &closed);
    EXPECT_TRUE(closed);
    ::close(viewer);
    ::close(half);
}

TEST(WebView, AtTheEndTheLastBoardReachesEveryViewerBeforeTheCut) {
    auto r = std::make_unique<Running>();
    r->show(boardWithText("running"));
    std::vector<int> viewers;
    for (int i = 0; i < 3; ++i) {
        viewers.push_back(connectTo(r->port()));
        sendAll(viewers.back(), "GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
        readFor(viewers.back(), 2000, "event: full");
    }
    // Handed over without waiting for it to be shown: finish() is what has to bring it to the
    // viewers.
    r->hub.board(boardWithText("switched OFF"));
    const auto t = Steady::now();
    r->view->finish(2000);
    // With viewers whose sockets have room, finish() must return well before the 2000 it was
    // given.
    EXPECT_LT(msSince(t), 1000.0);
    r->view.reset();
    // The sockets are read only after the view is gone; what was sent before an orderly close can
    // still be received.
    for (int fd : viewers) {
        bool closed = false;
        const std::string got = readFor(fd, 2000, "\x01", &closed);
        // From "running" to "switched OFF" the first cell changes from r to s, so the list of
        // changes opens with index 0.
        EXPECT_NE(got.find("\"c\":[[0,\"s\",7]"), std::string::npos) << got;
        EXPECT_TRUE(closed);
        ::close(fd);
    }
}

TEST(WebView, AnAddressInUseIsToldNotShared) {
    SiteHub hub;
    const auto first = WebView::start(hub, WebSettings{"127.0.0.1", 0, ""});
    ASSERT_TRUE(first) << first.error();
    // Asks for the very port that the first view still holds. The error must name the setting, so
    // that the user knows what to change.
    const auto second = WebView::start(hub, WebSettings{"127.0.0.1", (*first)->port(), ""});
    EXPECT_FALSE(second);
    EXPECT_NE(second.error().find("VEX_WEB"), std::string::npos) << second.error();
    EXPECT_FALSE(WebView::start(hub, WebSettings{"192.0.2.1", 8080, ""}));  // not this machine's
}

// VEX_WEB and VEX_WEB_TOKEN_FILE.
Expected<void> parseWeb(const std::map<std::string, std::string>& env, SiteSettings& o) {
    // The lookup reads the map in place of the process environment, which other tests share. A
    // missing name gives a null pointer, as getenv does.
    return parseSiteSettings(
        [&](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        },
        o);
}

TEST(WebSettings, AddressAndPortAreBothRequired) {
    struct Case {
        const char* value;
        bool ok;
        const char* address;
        int port;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080}, {"0.0.0.0:1", true, "0.0.0.0", 1},
        {"[::1]:8080", true, "::1", 8080},           {"panel.local:65535", true, "panel.local", 65535},
        {"off", true, "", 0},                         {"8080", false, "", 0},
        {":8080", false, "", 0},                      {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:0", true, "127.0.0.1", 0},        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:80x", false, "", 0},              {"127.0.0.1:-1", false, "", 0},
        {"[::1]8080", false, "", 0},                  {"a b:80", false, "", 0},
    };
    // The port runs from 0 to 65535, so 65536 is refused. An IPv6 address loses its brackets and
    // needs the colon after them. "off" is accepted and leaves the address empty, just like an
    // unset variable.
    for (const auto& c : cases) {
        SiteSettings o;
        const auto r = parseWeb({{"VEX_WEB", c.value}}, o);
        EXPECT_EQ(r.has_value(), c.ok) << c.value;
        if (!c.ok) {
            EXPECT_NE(r.error().find("VEX_WEB"), std::string::npos) << r.error();
            continue;
        }
        EXPECT_EQ(o.webAddress, c.address) << c.value;
        EXPECT_EQ(o.webPort, c.port) << c.value;
    }
    SiteSettings unset;
    ASSERT_TRUE(parseWeb({}, unset));
    EXPECT_TRUE(unset.webAddress.empty());
}

TEST(WebSettings, TheTokenComesFromItsFileAndIsNeverInAMessage) {
    char dir[] = "/tmp/vex_web_XXXXXX";
    ASSERT_TRUE(::mkdtemp(dir));
    const std::string good = std::string(dir) + "/good", shortOne = std::string(dir) + "/short",
                      spaced = std::string(dir) + "/spaced";
    std::ofstream(good) << "abcdefgh12345\n";
    std::ofstream(shortOne) << "abc\n";
    std::ofstream(spaced) << "abcd efgh ijkl\n";
    SiteSettings site;
    auto make = [&](const std::string& file) {
        // Starts from empty settings, so a token read from an earlier file cannot make a bad one
        // pass.
        site = {};
        // Parsing succeeds even for a bad or missing token file; the refusal is expected later,
        // from makePlatform.
        const auto parsed = parseWeb({{"VEX_WEB", "127.0.0.1:1"}, {"VEX_WEB_TOKEN_FILE", file}}, site);
        EXPECT_TRUE(parsed) << parsed.error();
        PlatformOptions o;
        o.terminal = false;
        o.sound = {"none"};
        o.folder = dir;
        // Hands the reading of the token file to makePlatform, whose result then carries the
        // error. `site` is captured by reference, so the token lands in the test's own settings.
        o.beforeTerminal = [&] { return readSiteFiles(site); };
        return makePlatform(o);
    };
    const auto p = make(good);
    ASSERT_TRUE(p) << p.error();
    // The newline at the end of the file is not part of the token.
    EXPECT_EQ(site.webToken, "abcdefgh12345");
    EXPECT_EQ(site.webAddress, "127.0.0.1");
    // One token too short, one with blanks inside, and a file that does not exist.
    for (const std::string& bad : {shortOne, spaced, std::string(dir) + "/missing"}) {
        const auto refused = make(bad);
        EXPECT_FALSE(refused) << bad;
        const std::string& error = refused.error();
        EXPECT_NE(error.find("VEX_WEB_TOKEN_FILE"), std::string::npos) << error;
        // The file with blanks starts with these letters, so finding them would mean that the
        // message quotes its content.
        EXPECT_EQ(error.find("abcd"), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vex
