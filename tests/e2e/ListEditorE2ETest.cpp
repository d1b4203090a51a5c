// The list editor and the pages of the files directory through the daemon:
// a group's list edited and saved, the files that can and cannot be had,
// and a statistics reset that a foreign link cannot trigger.

#include "e2e/Daemon.h"
#include "support/Browser.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>

using namespace e2e;

namespace {

Response Get(std::uint16_t port, const std::string& target, const std::string& extra = "") {
    Browser browser(port);
    // admin:tarnivelo, the default password of a fresh installation.
    browser.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAuthorization: Basic YWRtaW46dGFybml2ZWxv\r\n" + extra + "\r\n");
    return browser.Read();
}

Response Post(std::uint16_t port, const std::string& body, const std::string& origin) {
    Browser browser(port);
    browser.Send("POST /conf HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                 "\r\nAuthorization: Basic YWRtaW46dGFybml2ZWxv\r\nOrigin: " + origin +
                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
    return browser.Read();
}

} // namespace

TEST(ListEditorE2E, GroupListsFilesAndReset) {
    ProxyDaemon proxy;
    ASSERT_TRUE(proxy.Ready());
    const std::uint16_t port = proxy.Port();
    const std::string self = "http://127.0.0.1:" + std::to_string(port);

    // Eleven entries for the group lab: its file holds them, and the next
    // link stays with lab.
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(Post(port,
                       "navTo=list_editor&listType=WHITE&set=yes&UserID=lab&newprivacy=1&new1=w" +
                           std::to_string(i),
                       self)
                      .status,
                  200);
    EXPECT_EQ(Post(port, "navTo=list_editor&listType=WHITE&set=yes&UserID=lab&new1=x",
                   "http://evil.example")
                  .status,
              403);
    const std::string conf = proxy.ReadFile("etc/corvand/lab.conf");
    EXPECT_NE(conf.find("[WhiteList.ListEntries]\nw0,2\nw1,2\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("\nx,"), std::string::npos);
    const Response list = Get(port, "/conf?navTo=list_editor&listType=WHITE&UserID=lab");
    EXPECT_NE(list.body.find("from=10&amp;UserID=lab\">next entrys &gt;&gt;</a>"),
              std::string::npos);

    const struct {
        const char* target;
        int status;
    } files[] = {
        {"/cvfile?name=privacy_cookie.htm", 200},
        {"/cvfile?name=PRIVACY_COOKIE.HTM", 404}, // file names keep their case
        {"/cvfile?name=../errors/badrequest.html", 404},
        {"/cvfile?name=%2e%2e%2ferrors%2fbadrequest.html", 404},
        {"/cvfile?name=/etc/passwd", 404},
        {"/cvfile?name=..%5cerrors%5cbadrequest.html", 404},
        {"/cvfile?name=cvstats.html%00.gif", 404},
        {"/cvfile?name=outside.html", 404},
        {"/cvfile", 404},
        {"/cvstats?UserID=lab", 200},
    };
    const std::string outside = proxy.GetRoot().Path("usr/share/corvand/files/outside.html");
    std::filesystem::remove(outside);
    std::filesystem::create_symlink(proxy.GetRoot().Path("etc/corvand/start.conf"), outside);
    for (const auto& f : files)
        EXPECT_EQ(Get(port, f.target).status, f.status) << f.target;
    std::filesystem::remove(outside);

    // Through a foreign link, or one without a Referer, the reset only asks;
    // from the proxy's own page it resets.
    const Response foreign =
        Get(port, "/cvstats?reset=yes", "Referer: http://evil.example/page.html\r\n");
    EXPECT_NE(foreign.body.find("Reset the statistics?"), std::string::npos);
    EXPECT_NE(Get(port, "/cvstats?reset=yes").body.find("Reset the statistics?"),
              std::string::npos);
    const Response own = Get(port, "/cvstats?reset=%2Byes%2B", "Referer: " + self + "/cvstats\r\n");
    EXPECT_NE(own.body.find("The statistics were reset"), std::string::npos);
    EXPECT_EQ(own.Header("Pragma"), "no-cache");
}
